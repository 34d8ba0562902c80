// Drives "Add All PNG File(s) In Folder" with the window never shown, the extension and the
// folder answered by the tests' fake desktop.
//
// Usage: scan_bench scan <folder> <extension>
//            one scan; prints "<seconds> <entries> <longest event-loop gap in ms>"
//        scan_bench fill <folder> <entries>
//            scans the folder for every file until the list holds <entries> entries; prints
//            "<resident MB> <entries listed> <IsInList ms for the last entry>"

#include "FakePlatform.h"
#include "gui/FileList.h"
#include "gui/Form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

bool scanOnce(Form1& form, FakePlatform& platform, const QString& folder, const QString& extension)
{
    platform.inputAnswers = {extension};
    platform.folderAnswers = {folder};
    form.PushButton3_Click();
    if (!platform.errorReports.isEmpty() || !platform.messages.isEmpty()) {
        std::fprintf(stderr, "the scan did not end cleanly: %s\n",
            qPrintable((platform.messages + platform.errorReports).join(QLatin1Char('|'))));
        return false;
    }
    return true;
}

int scan(Form1& form, FakePlatform& platform, const QString& folder, const QString& extension)
{
    // A timer that is due at once runs every time the event loop does: the gaps between its
    // runs are the times the window could not repaint.
    QElapsedTimer clock;
    qint64 lastRun = 0;
    qint64 longestGap = 0;
    QTimer loopProbe;
    loopProbe.setInterval(0);
    QObject::connect(&loopProbe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastRun);
        lastRun = now;
    });
    loopProbe.start();

    clock.start();
    if (!scanOnce(form, platform, folder, extension))
        return 1;
    const qint64 total = clock.nsecsElapsed();
    loopProbe.stop();
    longestGap = std::max(longestGap, total - lastRun);

    std::printf("%.4f %d %.1f\n", total / 1e9, Gui::FileList(form.ListView1).count(), longestGap / 1e6);
    return 0;
}

int fill(Form1& form, FakePlatform& platform, const QString& folder, int wanted)
{
    QTreeWidget* view = form.ListView1;
    while (view->topLevelItemCount() < wanted) {
        const int before = view->topLevelItemCount();
        if (!scanOnce(form, platform, folder, QStringLiteral("*")))
            return 1;
        if (view->topLevelItemCount() == before) {
            std::fprintf(stderr, "the folder holds no files to list\n");
            return 1;
        }
    }
    // Measured with every entry of the last scan in: at least as much as the wanted count needs.
    const double megabytes = residentMegabytes();
    const int listed = view->topLevelItemCount();
    while (view->topLevelItemCount() > wanted)
        delete view->takeTopLevelItem(view->topLevelItemCount() - 1);

    const QString last = Gui::FileList(view).text(wanted);
    constexpr int kRounds = 20;
    QElapsedTimer clock;
    clock.start();
    bool found = true;
    for (int i = 0; i < kRounds; ++i)
        found = Main::IsInList(view, last) && found;
    const double milliseconds = clock.nsecsElapsed() / 1e6 / kRounds;
    if (!found) {
        std::fprintf(stderr, "IsInList did not find the last entry\n");
        return 1;
    }
    std::printf("%.1f %d %.3f\n", megabytes, listed, milliseconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args.at(1) != QLatin1String("scan") && args.at(1) != QLatin1String("fill"))) {
        std::fprintf(stderr, "usage: scan_bench scan <folder> <extension> | scan_bench fill <folder> <entries>\n");
        return 2;
    }
    FakePlatform platform;
    Form1 form(platform);
    if (args.at(1) == QLatin1String("scan"))
        return scan(form, platform, args.at(2), args.at(3));
    return fill(form, platform, args.at(2), args.at(3).toInt());
}
