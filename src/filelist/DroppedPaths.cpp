/*
 * Expands dropped paths into file paths: each folder is walked level by level in filesInTree,
 * which lists each folder's matching files through FileList::folderFiles, and any other path
 * passes through unchanged. addPathsAsDropped feeds the result to the list with the every-file
 * pattern.
 */
#include "filelist/DroppedPaths.h"

#include "common/FileTests.h"
#include "filelist/FileList.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace AddFolder {

QStringList filesInTree(const QString& folder, const QString& pattern)
{
    QStringList files;
    QStringList level {QDir::toNativeSeparators(QDir::cleanPath(folder))};
    QSet<QString> walked;
    while (!level.isEmpty()) {
        QStringList below;
        for (const QString& current : std::as_const(level)) {
            // Comparing canonical paths catches a folder reached twice through a link; an empty
            // canonical path (gone or unreadable) is skipped, so neither its files nor its
            // subfolders are listed.
            const QString canonical = QFileInfo(current).canonicalFilePath();
            if (canonical.isEmpty() || walked.contains(canonical))
                continue;
            walked.insert(canonical);
            files += FileList::folderFiles(current, pattern);
            // Hidden and system folders are walked too; subfolders come by name ignoring case, so
            // each folder's children are taken alphabetically.
            const QStringList names = QDir(current).entryList(
                QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
            for (const QString& name : names)
                below.append(QDir::toNativeSeparators(QDir(current).filePath(name)));
        }
        // Every folder at one depth is listed before any folder below it.
        level = below;
    }
    return files;
}

QStringList expandPaths(const QStringList& paths, const QString& pattern)
{
    QStringList files;
    for (const QString& path : paths) {
        if (Main::FolderExists(path))
            files += filesInTree(path, pattern);
        else
            files.append(path);
    }
    return files;
}

} // namespace AddFolder

void addPathsAsDropped(FileList& list, const QStringList& paths)
{
    list.append(AddFolder::expandPaths(paths, QStringLiteral("*.*")));
}
