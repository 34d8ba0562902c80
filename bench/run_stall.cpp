// Starts a reduction run over a long list with the window shown and measures how long
// the window goes without handling events, from the press of "Start Reducing" until the
// second file is under way. Prints "run stall: N ms", the longest such gap.
//
// Usage: run_stall <folder holding the optimiser> <work folder> [entries]
// The work folder gets in/ with one small PNG linked under every listed name, and out/
// with an earlier copy of the first output, so that the run has to look at the list.

#include "FakePlatform.h"
#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/ProgressBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: run_stall <optimiser folder> <work folder> [entries]\n");
        return 2;
    }
    const int entries = args.size() > 3 ? args.at(3).toInt() : 100000;
    QDir work(args.at(2));
    if (!work.mkpath(QStringLiteral("in")) || !work.mkpath(QStringLiteral("out"))) {
        std::fprintf(stderr, "cannot make the work folder\n");
        return 1;
    }

    // One small image under every name: hard links cost no space and each is a real file.
    const QString first = work.filePath(QStringLiteral("in/f000000.png"));
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QFile::remove(work.filePath(QStringLiteral("out/f000000_reduced.png")));
    if (!image.save(first, "PNG", 100)
        || !QFile::copy(first, work.filePath(QStringLiteral("out/f000000_reduced.png")))) {
        std::fprintf(stderr, "cannot write the images\n");
        return 1;
    }
    QStringList paths {first};
    QString linked = first;
    for (int k = 1; k < entries; ++k) {
        const QString path = work.filePath(QStringLiteral("in/f%1.png").arg(k, 6, 10, QLatin1Char('0')));
        // A file system allows only so many links to one file.
        if (k % 50000 == 0) {
            linked = path;
            if (!QFileInfo::exists(path) && !image.save(path, "PNG", 100)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        } else if (!QFileInfo::exists(path)
            && ::link(QFile::encodeName(linked).constData(), QFile::encodeName(path).constData()) != 0) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
            return 1;
        }
        paths.append(path);
    }

    FakePlatform platform;
    platform.programFolderPath = args.at(1);
    Form1 form(platform);
    form.Text1->setText(work.filePath(QStringLiteral("out")));
    Gui::FileList(form.ListView1).append(paths);
    form.show();

    // A zero-interval timer runs once per pass of whichever event loop is running.
    const QString secondFile = QStringLiteral("Processing: f000001.png");
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
        if (form.ProgressBar1->text() == secondFile) {
            std::printf("run stall: %lld ms\n", static_cast<long long>((longest + 500000) / 1000000));
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    QTimer::singleShot(200, [&] {
        clock.start();
        last = 0;
        pass.start(0);
        form.PushButton2->click();
        if (!platform.messages.isEmpty()) {
            std::fprintf(stderr, "the run ended early: %s\n", qPrintable(platform.messages.join(QLatin1Char('|'))));
            std::_Exit(1);
        }
    });
    app.exec();
    return 1;
}
