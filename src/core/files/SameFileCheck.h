#pragma once

#include "core/files/FileIdentity.h"

#include <QHash>
#include <QString>

#include <optional>

namespace Core {

// Whether names reach the same file: the same path spelt differently, a path through a
// linked folder or a symbolic link, and another hard link to the same file. A set of
// names, such as the inputs of a batch or the window's list, answers whether writing a
// path would replace one of their files.
class SameFileCheck
{
public:
    // How one name is known: its path as the file system compares names, and the
    // identity of the file it reaches, if any.
    struct Name
    {
        QString key;
        std::optional<FileIdentity> identity;
    };
    static Name nameOf(const QString& path);

    // True when a and b reach one file; for paths that reach nothing, when they are the
    // same name.
    static bool sameFile(const QString& a, const QString& b);

    // A name that reaches nothing yet is kept by its key, so that nothing written under
    // that name later can take its place. Names may be added more than once; each
    // remove() takes back one add().
    void add(const QString& path) { add(nameOf(path)); }
    void add(const Name& name);
    void remove(const Name& name);
    void clear();
    void reserve(qsizetype size);

    // True when writing path would replace a file of the set: its identity is one of
    // theirs, or its name, as given or with its links resolved, is one of theirs (a file
    // replaced since it was added has a new identity).
    bool wouldReplace(const QString& path) const;

private:
    QHash<QString, int> m_keys;
    QHash<FileIdentity, int> m_identities;
};

} // namespace Core
