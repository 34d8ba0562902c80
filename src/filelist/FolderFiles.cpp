/*
 * Walks folder trees with FolderWalk: forEachFolderInTree calls a function for each folder found
 * and returns the folders the walk could not read, filesInTree gathers each folder's files through
 * FileList::folderFiles, and expandPaths turns a list of paths into files folder by folder.
 */
#include "filelist/FolderFiles.h"

#include "common/FileTests.h"
#include "common/PathText.h"
#include "filelist/FileList.h"
#include "filelist/FolderWalk.h"

namespace AddFolder {

QStringList forEachFolderInTree(Platform& platform, const QString& folder, const std::function<void()>& letEventsRun,
    const std::function<void(const QString& folder)>& each)
{
    FolderList folders {folder + Main::nativeSeparator()};
    FolderWalk walk(platform, letEventsRun);
    // The walk fills folders with the starting folder and those below it; each entry's last
    // character is dropped before it is passed on.
    walk.GetSubDirectories2016(folders, true);
    for (const QString& entry : std::as_const(folders))
        each(entry.chopped(1));
    return walk.unreadableFolders();
}

QStringList filesInTree(Platform& platform, const QString& folder, const QString& pattern, QStringList* unreadable)
{
    QStringList files;
    const QStringList left = forEachFolderInTree(
        platform, folder, [] {}, [&](const QString& found) { files += FileList::folderFiles(found, pattern); });
    // Unreadable folders are appended, so expandPaths collects them over several trees in one
    // list; a null pointer drops them.
    if (unreadable)
        *unreadable += left;
    return files;
}

QStringList expandPaths(Platform& platform, const QStringList& paths, const QString& pattern, QStringList* unreadable)
{
    QStringList files;
    for (const QString& path : paths) {
        if (Main::FolderExists(path))
            files += filesInTree(platform, path, pattern, unreadable);
        else
            files.append(path);
    }
    return files;
}

} // namespace AddFolder
