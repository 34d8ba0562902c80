/*
 * Opens the platform's folder dialog, starting in the given folder only when it exists, otherwise
 * with no start folder.
 */
#include "common/FolderBrowser.h"

#include "common/FileTests.h"
#include "platform/Platform.h"

namespace AddFolder {

QString BrowseForFolder(Platform& platform, QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    const QString start = Main::FolderExists(initialFolder) ? initialFolder : QString();
    return platform.folderDialog(owner, prompt, start);
}

} // namespace AddFolder
