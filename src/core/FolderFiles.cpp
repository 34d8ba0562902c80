/*
 * Turns folders into lists of files. A walk collects a folder and every folder below it, each
 * found folder's matching files are filtered, and command-line paths are expanded in order.
 * filesInTree drives forEachFolderInTree with folderFiles as the step for each folder, and
 * expandPaths calls filesInTree for every path that is an existing folder.
 */
#include "core/FolderFiles.h"

#include "core/FileAttributes.h"
#include "core/FileTests.h"
#include "core/FolderListing.h"
#include "core/FolderWalk.h"
#include "core/PathText.h"

namespace AddFolder {

QStringList forEachFolderInTree(Platform& platform, const QString& folder, const std::function<void()>& letEventsRun,
    const std::function<void(const QString& folder)>& each)
{
    // The walk's entries end in a separator, so the start folder gets one here and each entry has
    // its last character chopped before it is handed on: "/a" goes in as "/a/" and comes back as
    // "/a".
    FolderList folders {folder + Main::nativeSeparator()};
    FolderWalk walk(platform, letEventsRun);
    walk.GetSubDirectories2016(folders, true);
    for (const QString& entry : std::as_const(folders))
        each(entry.chopped(1));
    return walk.unreadableFolders();
}

QStringList folderFiles(const QString& folder, const QString& pattern)
{
    // Only files with exactly these two bits and no others are dropped; a file that is also
    // read-only is kept.
    constexpr int archiveAndHidden = FileAttribute::Archive | FileAttribute::Hidden;
    // The listing has looked at each file once: it is an existing regular file, and its
    // attributes come from that same look, so no file is asked about again.
    const QList<ListedFile> files = listFiles(folder, pattern);
    QStringList accepted;
    accepted.reserve(files.size());
    for (const ListedFile& file : files) {
        if (file.name.startsWith(QLatin1Char('~')) || file.attributes == archiveAndHidden)
            continue;
        accepted.append(Main::NormalizePath(folder + Main::nativeSeparator() + file.name));
    }
    return accepted;
}

QStringList filesInTree(Platform& platform, const QString& folder, const QString& pattern, QStringList* unreadable)
{
    QStringList files;
    // An empty event callback: this walk never lets events run.
    const QStringList left = forEachFolderInTree(
        platform, folder, [] {}, [&](const QString& found) { files += folderFiles(found, pattern); });
    if (unreadable)
        *unreadable += left;
    return files;
}

QStringList expandPaths(Platform& platform, const QStringList& paths, const QString& pattern, QStringList* unreadable)
{
    QStringList files;
    for (const QString& path : paths) {
        // A path that is not an existing folder, a missing one included, passes through as given.
        if (Main::FolderExists(path))
            files += filesInTree(platform, path, pattern, unreadable);
        else
            files.append(path);
    }
    return files;
}

} // namespace AddFolder
