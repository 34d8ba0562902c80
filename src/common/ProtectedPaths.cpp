#include "common/ProtectedPaths.h"

#include <QDir>
#include <QFileInfo>

QString ProtectedPaths::keyOf(const QString& path)
{
    QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    key = key.toCaseFolded();
#endif
    return key;
}

// A path that does not exist yet is kept by its name, so that nothing written under
// that name later can take its place.
void ProtectedPaths::add(const QString& path)
{
    m_keys.insert(keyOf(path));
    if (const std::optional<FileIdentity> identity = Main::fileIdentity(path))
        m_identities.insert(*identity);
}

bool ProtectedPaths::contains(const QString& path) const
{
    if (m_keys.contains(keyOf(path)))
        return true;
    const std::optional<FileIdentity> identity = Main::fileIdentity(path);
    return identity && m_identities.contains(*identity);
}
