#include "common/ProtectedPaths.h"

#include "common/PathKey.h"

// A path that does not exist yet is kept by its name, so that nothing written under
// that name later can take its place.
void ProtectedPaths::add(const QString& path)
{
    m_keys.insert(Main::pathKey(path));
    if (const std::optional<FileIdentity> identity = Main::fileIdentity(path))
        m_identities.insert(*identity);
}

bool ProtectedPaths::contains(const QString& path) const
{
    if (m_keys.contains(Main::pathKey(path)))
        return true;
    const std::optional<FileIdentity> identity = Main::fileIdentity(path);
    return identity && m_identities.contains(*identity);
}
