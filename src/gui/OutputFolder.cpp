/*
 * Keeps the output folder box and the stored "Output Folder" setting in step: Restore fills the
 * box at start-up, each edit is saved, and the browse button puts the chosen folder in the box
 * with a trailing separator.
 */
#include "gui/OutputFolder.h"

#include "core/ErrorTrap.h"
#include "core/OutputFolderSetting.h"
#include "core/SettingKeys.h"
#include "core/files/PathText.h"
#include "gui/DesktopPlatform.h"
#include "gui/FolderBrowser.h"

#include <QLineEdit>

namespace Gui {

OutputFolder::OutputFolder(DesktopPlatform& platform, QLineEdit* box, QWidget* owner)
    : m_platform(platform)
    , m_box(box)
    , m_owner(owner)
{
}

void OutputFolder::Restore()
{
    const QString defaultFolder = Main::GetDesktopPath(m_platform);
    m_box->setText(m_platform.setting(Core::SettingKey::OutputFolder, defaultFolder));
}

void OutputFolder::Text1_Change()
{
    m_platform.saveSetting(Core::SettingKey::OutputFolder, m_box->text());
}

void OutputFolder::PushButton4_Click()
{
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton4_Click "));
    QString path;
    // The last folder browsed is kept apart from the output folder and is where the browser
    // starts.
    trap.run(100, [&] { m_LastFolderDot = m_platform.setting(Core::SettingKey::LastFolderDot); });
    trap.run(100, [&] {
        path
            = AddFolder::BrowseForFolder(m_platform, m_owner, QStringLiteral("Please select folder:"), m_LastFolderDot);
    });
    // An empty path leaves the box and the stored last folder unchanged.
    if (path.isEmpty())
        return;
    trap.run(104, [&] {
        m_LastFolderDot = path;
        m_platform.saveSetting(Core::SettingKey::LastFolderDot, path);
    });
    // A root such as "/" already ends with the separator and stays as it is.
    const QChar separator = Core::nativeSeparator();
    // For example, "/home/me" becomes "/home/me/".
    if (!path.endsWith(separator))
        trap.run(106, [&] { m_box->setText(path + separator); });
    else
        trap.run(108, [&] { m_box->setText(path); });
}

} // namespace Gui
