// Built against tamberlow_core alone, on purpose: the layers test expects the compiler to
// fail here, since the core must not reach the window toolkit.
#include "core/Platform.h"

#include <QWidget>

int main()
{
    return QWidget().isVisible() ? 1 : 0;
}
