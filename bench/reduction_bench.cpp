// Times one whole reduction run, from the press of "Start Reducing" to "Done.", with the
// window never shown. Prints the time in seconds on one line.
//
// Usage: reduction_bench <folder holding the optimiser> <output folder> <source>...

#include "FakePlatform.h"
#include "gui/FileList.h"
#include "gui/Form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: reduction_bench <optimiser folder> <output folder> <source>...\n");
        return 2;
    }
    // Messages are recorded, not shown; nothing else of the desktop is used.
    FakePlatform platform;
    platform.programFolderPath = args.at(1);
    Form1 form(platform);
    form.Text1->setText(args.at(2));
    Gui::FileList(form.ListView1).append(args.mid(3));

    QElapsedTimer clock;
    clock.start();
    form.PushButton2_Click();
    const double seconds = clock.nsecsElapsed() / 1e9;

    if (platform.messages != QStringList {QStringLiteral("Done.")} || !platform.errorReports.isEmpty()) {
        std::fprintf(stderr, "the run did not end cleanly: %s\n",
            qPrintable((platform.messages + platform.errorReports).join(QLatin1Char('|'))));
        return 1;
    }
    std::printf("%.4f\n", seconds);
    return 0;
}
