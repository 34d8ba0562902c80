#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Files that must never be written, recognised under every name that reaches them: the
// same path spelt differently, a path through a symbolic link, and (where the file system
// tells) another hard link to the same file.
class ProtectedPaths
{
public:
    void add(const QString& path);
    // True when writing path would replace or reach one of the protected files.
    bool contains(const QString& path) const;
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    static QStringList keys(const QString& path);

    QSet<QString> m_keys;
};
