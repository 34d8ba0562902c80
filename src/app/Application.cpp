#include "app/Application.h"

#include "app/Form1.h"
#include "platform/QtPlatform.h"

#include <QApplication>

#include <cstdio>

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

} // namespace

int runTamberlow(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "Tamberlow needs a graphical display, and none was found (DISPLAY and "
                             "WAYLAND_DISPLAY are not set).\n");
        return 1;
    }
    QApplication app(argc, argv);
    QtPlatform platform;
    Form1 window(platform);
    window.Form_Load();
    window.show();
    return app.exec();
}
