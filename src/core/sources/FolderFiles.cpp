#include "core/sources/FolderFiles.h"

#include "core/files/FileAttributes.h"
#include "core/files/PathText.h"
#include "core/sources/FolderListing.h"
#include "core/sources/FolderWalk.h"

namespace Core {

LeftOutFolders forEachFolderInTree(Core::Platform& platform, const QString& folder,
    const std::function<void()>& letEventsRun, const std::function<void(const QString& folder)>& each)
{
    AddFolder::FolderList folders {folder + nativeSeparator()};
    AddFolder::FolderWalk walk(platform, letEventsRun);
    walk.GetSubDirectories2016(folders, true);
    for (const QString& entry : std::as_const(folders))
        each(entry.chopped(1));
    return {walk.unreadableFolders(), walk.tooLongFolders()};
}

QStringList folderFiles(const QString& folder, const QString& pattern)
{
    constexpr int archiveAndHidden = Core::FileAttribute::Archive | Core::FileAttribute::Hidden;
    // The listing has looked at each file once: it is an existing regular file, and its
    // attributes come from that same look, so no file is asked about again.
    const QList<ListedFile> files = listFiles(folder, pattern);
    QStringList accepted;
    accepted.reserve(files.size());
    for (const ListedFile& file : files) {
        if (file.name.startsWith(QLatin1Char('~')) || file.attributes == archiveAndHidden)
            continue;
        accepted.append(Main::NormalizePath(folder + Core::nativeSeparator() + file.name));
    }
    return accepted;
}

LeftOutFolders forEachFileInTree(Core::Platform& platform, const QString& folder, const QString& pattern,
    const std::function<void(const QString& path, const QString& relativePath)>& each,
    const std::function<bool(const QString& folder)>& leaveOut)
{
    const QChar separator = Core::nativeSeparator();
    // The walk hands over each folder before those below it.
    QStringList leftOut;
    return forEachFolderInTree(
        platform, folder, [] {},
        [&](const QString& found) {
            if (leaveOut && found.size() > folder.size()) {
                for (const QString& above : std::as_const(leftOut)) {
                    if (found.startsWith(above))
                        return;
                }
                if (leaveOut(found)) {
                    leftOut.append(found + separator);
                    return;
                }
            }
            // Every folder the walk finds below folder starts with it and a separator.
            QString below = found.size() > folder.size() ? found.mid(folder.size() + 1) : QString();
            below.replace(separator, QLatin1Char('/'));
            for (const QString& path : folderFiles(found, pattern)) {
                const QString name = path.mid(path.lastIndexOf(separator) + 1);
                each(path, below.isEmpty() ? name : below + QLatin1Char('/') + name);
            }
        });
}

} // namespace Core
