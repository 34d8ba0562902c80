// Starts a reduction run over one file on the real desktop layer and closes the window
// while the optimiser works on it, as a user closing the program mid-run would. Prints
// the optimiser's process id before closing; the window's close ends the program.
//
// Usage: run_then_close <folder holding the optimiser> <source file> <output folder>

#include "gui/FileList.h"
#include "gui/Form1.h"
#include "gui/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The desktop as the program sees it, with the optimiser taken from a folder of the
// test's choosing; a message box would mean the run ended before the close.
class DriverPlatform : public Gui::QtPlatform
{
public:
    explicit DriverPlatform(QString folder)
        : m_folder(std::move(folder))
    {
    }
    QString programFolder() const override { return m_folder; }
    void messageBox(const QString& text) override
    {
        std::fprintf(stderr, "the run ended before the window was closed: %s\n", qPrintable(text));
        std::_Exit(3);
    }

private:
    QString m_folder;
};

// A child of this process that has become the optimiser, or 0.
qint64 runningOptimiser()
{
    const QString parent = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            continue;
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest.at(1) == parent && line.mid(open + 1, close - open - 1) == QLatin1String("optipng"))
            return entry.toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: run_then_close <optimiser folder> <source> <output folder>\n");
        return 2;
    }
    DriverPlatform platform(args.at(1));
    Form1 form(platform);
    form.show();
    Gui::FileList(form.ListView1).append(args.at(2));
    form.Text1->setText(args.at(3));

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (const qint64 pid = runningOptimiser()) {
            std::printf("%lld\n", static_cast<long long>(pid));
            std::fflush(stdout);
            form.close();
        }
    });
    QTimer::singleShot(0, [&] {
        watch.start(5);
        form.PushButton2->click();
    });
    app.exec();
    std::fprintf(stderr, "the program did not end when its window was closed\n");
    return 4;
}
