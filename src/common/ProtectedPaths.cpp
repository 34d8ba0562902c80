#include "common/ProtectedPaths.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>

// Keys of a path: its absolute, cleaned text (which also names a file that does not exist
// yet), its canonical path when it exists, and its device and inode on systems that have them.
QStringList ProtectedPaths::keys(const QString& path)
{
    const QFileInfo info(path);
    QStringList result {QDir::cleanPath(info.absoluteFilePath())};
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty() && canonical != result.first())
        result.append(canonical);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    for (QString& key : result)
        key = key.toCaseFolded();
#endif
#ifdef Q_OS_UNIX
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) == 0)
        result.append(QStringLiteral("inode:%1:%2").arg(status.st_dev).arg(status.st_ino));
#endif
    return result;
}

void ProtectedPaths::add(const QString& path)
{
    for (const QString& key : keys(path))
        m_keys.insert(key);
}

bool ProtectedPaths::contains(const QString& path) const
{
    const QStringList pathKeys = keys(path);
    return std::any_of(pathKeys.begin(), pathKeys.end(), [this](const QString& key) { return m_keys.contains(key); });
}
