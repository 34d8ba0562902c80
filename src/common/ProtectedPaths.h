#pragma once

#include "common/FileIdentity.h"

#include <QSet>
#include <QString>

// Files that must never be written, recognised under every name that reaches them: the
// same path spelt differently, a path through a linked folder or a symbolic link, and
// another hard link to the same file. For a set known in advance, such as the inputs of
// a batch.
class ProtectedPaths
{
public:
    void add(const QString& path);
    // True when writing path would replace one of the protected files.
    bool contains(const QString& path) const;

private:
    QSet<QString> m_keys;
    QSet<FileIdentity> m_identities;
};
