/*
 * Makes a path's comparison key: absolute and cleaned, then case folded on Windows and macOS.
 */
#include "core/files/PathKey.h"

#include <QDir>
#include <QFileInfo>

namespace Core {

QString pathKey(const QString& path)
{
    QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    key = key.toCaseFolded();
#endif
    return key;
}

} // namespace Core
