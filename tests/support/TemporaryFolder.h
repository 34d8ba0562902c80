#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A real folder on disk for one test, removed with everything in it when the test ends.
// Paths use "/" so they are valid on every platform Qt runs on.
class TemporaryFolder
{
public:
    TemporaryFolder();

    QString path() const { return m_dir.path(); }
    // The full path of a name inside the folder; nothing is created.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a file holding bytes, making the folders on its way; returns its full path.
    QString file(const QString& name, const QByteArray& bytes = {}) const;
    // Makes a folder and the folders on its way; returns its full path.
    QString folder(const QString& name) const;

    // Every entry below the folder by relative path, hidden ones included: a file's bytes,
    // "<folder>", "<link to target>" or "<special>" (never read, so a pipe cannot block).
    // Comparing two snapshots shows whether anything was added, removed or changed.
    QMap<QString, QByteArray> snapshot() const;

    // The bytes a file holds; empty when it cannot be read.
    static QByteArray contents(const QString& path);

private:
    QTemporaryDir m_dir;
};
