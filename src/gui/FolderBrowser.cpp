/*
 * Opens the platform's folder dialog for the user, starting at the given folder only when that
 * folder exists.
 */
#include "gui/FolderBrowser.h"

#include "core/files/FileTests.h"
#include "gui/DesktopPlatform.h"

namespace AddFolder {

QString BrowseForFolder(
    Gui::DesktopPlatform& platform, QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    const QString start = Main::FolderExists(initialFolder) ? initialFolder : QString();
    return platform.folderDialog(owner, prompt, start);
}

} // namespace AddFolder
