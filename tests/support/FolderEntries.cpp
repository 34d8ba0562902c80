/*
 * Builds a test's folder from "kind:path" strings, in list order, and afterwards undoes the modes
 * it set. pathOf gives every kind the same path by dropping the kind and any "=mode" or ">target"
 * suffix. makeEntries makes the parent folders first, then acts on the kind, and stops at the
 * first entry that fails. restoreModes sets 0700 on every "mode:" path so that the folder can be
 * read and removed again.
 */
#include "FolderEntries.h"

#include "TemporaryFolder.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything after the first colon, cut at '>' and then at '='. For example, "link:a/b>c" gives
// "a/b" and "mode:d=0500" gives "d".
QString pathOf(const QString& entry)
{
    return entry.section(u':', 1).section(u'>', 0, 0).section(u'=', 0, 0);
}

} // namespace

bool makeEntries(const TemporaryFolder& root, const QStringList& entries)
{
    // Counts entries from 1, so each "png:" entry gets a different picture depending on its place
    // in the list.
    int seed = 0;
    for (const QString& entry : entries) {
        ++seed;
        const QString kind = entry.section(u':', 0, 0);
        const QString path = root.path(pathOf(entry));
        const QByteArray name = QFile::encodeName(path);
        // Done for every kind, including pipes and links, because mkfifo and symlink do not make
        // missing parent folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        bool made = true;
        if (kind == QLatin1String("png"))
            makePng(path, seed);
        else if (kind == QLatin1String("file"))
            made = !root.file(pathOf(entry), "not a picture").isEmpty();
        else if (kind == QLatin1String("folder"))
            made = !root.folder(pathOf(entry)).isEmpty();
        else if (kind == QLatin1String("pipe"))
            made = ::mkfifo(name.constData(), 0644) == 0;
        else if (kind == QLatin1String("link"))
            made = ::symlink(QFile::encodeName(entry.section(u'>', 1)).constData(), name.constData()) == 0;
        else if (kind == QLatin1String("mode"))
            made = ::chmod(name.constData(), entry.section(u'=', 1).toUInt(nullptr, 8)) == 0;
        else
            made = false;
        if (!made)
            return false;
    }
    return true;
}

void restoreModes(const TemporaryFolder& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (entry.startsWith(QLatin1String("mode:")))
            ::chmod(QFile::encodeName(root.path(pathOf(entry))).constData(), 0700);
    }
}
