#pragma once

#include <QString>

namespace Gui {
class DesktopPlatform;
} // namespace Gui
class QWidget;

namespace AddFolder {

// Lets the user pick one folder in the modal folder browser, opened at initialFolder
// (an empty or missing folder opens at the browser's default). Returns the folder,
// without a trailing separator except for a root, or "" when the user cancels.
QString BrowseForFolder(
    Gui::DesktopPlatform& platform, QWidget* owner, const QString& prompt, const QString& initialFolder);

} // namespace AddFolder
