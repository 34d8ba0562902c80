/*
 * Wraps a QTemporaryDir. Construction, file() and folder() abort the test program with qFatal when
 * disk work fails, so a test never goes on in a folder that was only partly made. snapshot walks
 * every entry recursively, and contents reads a single file.
 */
#include "TemporaryFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

TemporaryFolder::TemporaryFolder()
{
    // qFatal ends the whole test program; no test runs without its folder.
    if (!m_dir.isValid())
        qFatal("TemporaryFolder: %s", qPrintable(m_dir.errorString()));
}

QString TemporaryFolder::file(const QString& name, const QByteArray& bytes) const
{
    const QString full = path(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    // Truncate makes a second write to the same name replace the old bytes. A short write counts
    // as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("TemporaryFolder: cannot write %s", qPrintable(full));
    return full;
}

QString TemporaryFolder::folder(const QString& name) const
{
    const QString full = path(name);
    if (!QDir().mkpath(full))
        qFatal("TemporaryFolder: cannot make %s", qPrintable(full));
    return full;
}

QMap<QString, QByteArray> TemporaryFolder::snapshot() const
{
    QMap<QString, QByteArray> entries;
    const QDir root(path());
    QDirIterator it(
        path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The map is keyed by relative path, such as "a/b.png", so snapshots of two different
        // folders can be compared.
        QByteArray& entry = entries[root.relativeFilePath(info.filePath())];
        // Links are tested first because isDir and isFile follow the link, which would report its
        // target instead.
        if (info.isSymLink())
            entry = "<link to " + QFile::encodeName(info.symLinkTarget()) + '>';
        else if (info.isDir())
            entry = "<folder>";
        else if (info.isFile())
            entry = contents(info.filePath());
        else
            entry = "<special>";
    }
    return entries;
}

QByteArray TemporaryFolder::contents(const QString& path)
{
    QFile file(path);
    // An empty file and an unreadable one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
