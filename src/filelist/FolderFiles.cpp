#include "filelist/FolderFiles.h"

#include "common/FileTests.h"
#include "common/PathText.h"
#include "filelist/FileList.h"
#include "filelist/FolderWalk.h"

namespace AddFolder {

void forEachFolderInTree(Platform& platform, const QString& folder, const std::function<void()>& letEventsRun,
    const std::function<void(const QString& folder)>& each)
{
    FolderList folders {folder + Main::nativeSeparator()};
    FolderWalk(platform, letEventsRun).GetSubDirectories2016(folders, true);
    for (const QString& entry : std::as_const(folders))
        each(entry.chopped(1));
}

QStringList filesInTree(Platform& platform, const QString& folder, const QString& pattern)
{
    QStringList files;
    forEachFolderInTree(
        platform, folder, [] {}, [&](const QString& found) { files += FileList::folderFiles(found, pattern); });
    return files;
}

QStringList expandPaths(Platform& platform, const QStringList& paths, const QString& pattern)
{
    QStringList files;
    for (const QString& path : paths) {
        if (Main::FolderExists(path))
            files += filesInTree(platform, path, pattern);
        else
            files.append(path);
    }
    return files;
}

} // namespace AddFolder
