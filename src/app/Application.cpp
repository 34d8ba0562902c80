#include "app/Application.h"

#include "cli/BatchMode.h"
#include "cli/CommandLine.h"
#include "core/ConsolePlatform.h"
#include "gui/FileDrop.h"
#include "gui/Form1.h"
#include "gui/QtPlatform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace App {

namespace {

// Without a display Qt would abort with a terse message; say it plainly instead.
bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// The window, with the paths of the command line listed as a drop lists them and the
// level it gives, if any. The toolkit takes its own options (-style, -platform, ...) out
// of the arguments first.
int runWindow(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr,
            "Tamberlow's window needs a graphical display, and none was found (DISPLAY and "
            "WAYLAND_DISPLAY are not set). tamberlow --batch reduces files without one; "
            "see tamberlow --help.\n");
        return 1;
    }
    QApplication app(argc, argv);
    Cli::CommandLine commandLine;
    if (commandLine.parse(QCoreApplication::arguments()) != Cli::CommandLine::Action::Window)
        return Cli::CommandLine::usageError(commandLine.error());
    QStringList paths;
    for (const QString& path : commandLine.paths())
        paths.append(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));

    Gui::QtPlatform platform;
    Form1 window(platform);
    // For this session only: the stored level stays what the user stored.
    if (commandLine.levelGiven())
        window.setSessionLevel(commandLine.level());
    window.Form_Load();
    window.fileDrop().OLEDragDrop(paths);
    window.show();
    return app.exec();
}

} // namespace

int runTamberlow(int argc, char** argv)
{
    Cli::CommandLine commandLine;
    const QStringList arguments = argumentsOf(argc, argv);
    const Cli::CommandLine::Action action = commandLine.parse(arguments);
    // An option the toolkit knows is not ours: the window's parse tells them apart. A
    // batch never needs the toolkit's options, nor a display.
    const bool maybeToolkitOption = action == Cli::CommandLine::Action::UsageError && hasDisplay()
        && !arguments.contains(QStringLiteral("--batch"));
    if (action == Cli::CommandLine::Action::Window || maybeToolkitOption)
        return runWindow(argc, argv);

    // Everything else works without a display.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tamberlow"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAMBERLOW_VERSION));
    switch (action) {
    case Cli::CommandLine::Action::Help:
        print(stdout, commandLine.helpText());
        return 0;
    case Cli::CommandLine::Action::Version:
        print(stdout, Cli::CommandLine::versionText() + QLatin1Char('\n'));
        return 0;
    case Cli::CommandLine::Action::Batch: {
        Core::ConsolePlatform platform;
        return Cli::runBatchMode(commandLine, platform);
    }
    default:
        return Cli::CommandLine::usageError(commandLine.error());
    }
}

} // namespace App
