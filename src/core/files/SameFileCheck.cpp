/*
 * Keeps counted sets of path keys and file identities, so a name added twice needs two removals.
 * wouldReplace() tests a path by identity, then by key, then by the key of its link-resolved form.
 */
#include "core/files/SameFileCheck.h"

#include "core/files/PathKey.h"

#include <QFileInfo>

namespace Core {

namespace {

template<typename Key> void addTo(QHash<Key, int>& counts, const Key& key)
{
    ++counts[key];
}

template<typename Key> void removeFrom(QHash<Key, int>& counts, const Key& key)
{
    const auto it = counts.find(key);
    // A key that is absent is ignored. A count that falls to zero drops the entry, so contains()
    // stops seeing it.
    if (it != counts.end() && --it.value() <= 0)
        counts.erase(it);
}

} // namespace

SameFileCheck::Name SameFileCheck::nameOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    // An empty path gives an empty key and no identity, and add() and remove() then skip both.
    return {Core::pathKey(path), Core::fileIdentity(path)};
}

bool SameFileCheck::sameFile(const QString& a, const QString& b)
{
    const std::optional<FileIdentity> first = Core::fileIdentity(a);
    const std::optional<FileIdentity> second = Core::fileIdentity(b);
    if (first && second)
        return *first == *second;
    // When either path reaches nothing, the comparison falls back to QFileInfo's comparison of the
    // two names.
    return QFileInfo(a) == QFileInfo(b);
}

void SameFileCheck::add(const Name& name)
{
    if (!name.key.isEmpty())
        addTo(m_keys, name.key);
    if (name.identity)
        addTo(m_identities, *name.identity);
}

void SameFileCheck::remove(const Name& name)
{
    if (!name.key.isEmpty())
        removeFrom(m_keys, name.key);
    if (name.identity)
        removeFrom(m_identities, *name.identity);
}

void SameFileCheck::clear()
{
    m_keys.clear();
    m_identities.clear();
}

void SameFileCheck::reserve(qsizetype size)
{
    m_keys.reserve(size);
    m_identities.reserve(size);
}

bool SameFileCheck::wouldReplace(const QString& path) const
{
    if (path.isEmpty())
        return false;
    if (const std::optional<FileIdentity> identity = Core::fileIdentity(path))
        if (m_identities.contains(*identity))
            return true;
    if (m_keys.contains(Core::pathKey(path)))
        return true;
    // canonicalFilePath() is empty when the path reaches nothing, and that case is not looked up.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && m_keys.contains(Core::pathKey(canonical));
}

} // namespace Core
