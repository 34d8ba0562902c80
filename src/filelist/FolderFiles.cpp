#include "filelist/FolderFiles.h"

#include "common/FileTests.h"
#include "common/PathText.h"
#include "filelist/FileList.h"
#include "filelist/FolderWalk.h"

namespace AddFolder {

QStringList filesInTree(Platform& platform, const QString& folder, const QString& pattern)
{
    FolderList folders {folder + Main::nativeSeparator()};
    FolderWalk(platform, [] {}).GetSubDirectories2016(folders, true);
    QStringList files;
    for (const QString& entry : std::as_const(folders))
        files += FileList::folderFiles(entry.chopped(1), pattern);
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
