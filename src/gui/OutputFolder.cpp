#include "gui/OutputFolder.h"

#include "core/ErrorTrap.h"
#include "core/OutputFolderSetting.h"
#include "core/PathText.h"
#include "core/SettingKeys.h"
#include "gui/DesktopPlatform.h"
#include "gui/FolderBrowser.h"
#include "gui/Form1.h"

#include <QLineEdit>

namespace Gui {

OutputFolder::OutputFolder(Form1& form)
    : m_form(form)
{
}

void OutputFolder::Restore()
{
    DesktopPlatform& platform = m_form.platform();
    const QString defaultFolder = Main::GetDesktopPath(platform);
    m_form.Text1->setText(platform.setting(Core::SettingKey::OutputFolder, defaultFolder));
}

void OutputFolder::Text1_Change()
{
    m_form.platform().saveSetting(Core::SettingKey::OutputFolder, m_form.Text1->text());
}

void OutputFolder::PushButton4_Click()
{
    DesktopPlatform& platform = m_form.platform();
    Core::ErrorTrap trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton4_Click "));
    QString path;
    trap.run(100, [&] { m_LastFolderDot = platform.setting(Core::SettingKey::LastFolderDot); });
    trap.run(100, [&] {
        path = AddFolder::BrowseForFolder(platform, &m_form, QStringLiteral("Please select folder:"), m_LastFolderDot);
    });
    if (path.isEmpty())
        return;
    trap.run(104, [&] {
        m_LastFolderDot = path;
        platform.saveSetting(Core::SettingKey::LastFolderDot, path);
    });
    // A root such as "/" already ends with the separator and stays as it is.
    const QChar separator = Main::nativeSeparator();
    if (!path.endsWith(separator))
        trap.run(106, [&] { m_form.Text1->setText(path + separator); });
    else
        trap.run(108, [&] { m_form.Text1->setText(path); });
}

} // namespace Gui
