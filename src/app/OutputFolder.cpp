/*
 * Keeps the output-folder box and two saved settings in step. Restore fills the box from the saved
 * folder, with the desktop as the default. Text1_Change stores whatever the box holds. The browse
 * button starts from the last folder chosen, remembers a new choice and puts it in the box ending
 * with a separator. Each browse step runs in an ErrorTrap under a numbered label.
 */
#include "app/OutputFolder.h"

#include "app/Form1.h"
#include "common/FolderBrowser.h"
#include "common/PathText.h"
#include "platform/AppError.h"
#include "platform/ErrorTrap.h"
#include "platform/Platform.h"

#include <QLineEdit>

namespace {
const QString kOutputFolder = QStringLiteral("Output Folder");
const QString kLastFolderDot = QStringLiteral("LastFolderDot");
} // namespace

OutputFolder::OutputFolder(Form1& form)
    : m_form(form)
{
}

// An empty desktop path throws, so callers never get a lone separator. Otherwise the separator is
// appended, so Restore's default already ends with one.
QString OutputFolder::GetDesktopPath(const Platform& platform)
{
    const QString desktop = platform.desktopFolder();
    if (desktop.isEmpty())
        throw AppError(ErrorNumber::InvalidProcedureCall, QStringLiteral("The desktop folder could not be found"));
    return desktop + Main::nativeSeparator();
}

void OutputFolder::Restore()
{
    Platform& platform = m_form.platform();
    const QString defaultFolder = GetDesktopPath(platform);
    m_form.Text1->setText(platform.setting(kOutputFolder, defaultFolder));
}

void OutputFolder::Text1_Change()
{
    m_form.platform().saveSetting(kOutputFolder, m_form.Text1->text());
}

void OutputFolder::PushButton4_Click()
{
    Platform& platform = m_form.platform();
    ErrorTrap trap(platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton4_Click "));
    QString path;
    trap.run(100, [&] { m_LastFolderDot = platform.setting(kLastFolderDot); });
    trap.run(100, [&] {
        path = AddFolder::BrowseForFolder(platform, &m_form, QStringLiteral("Please select folder:"), m_LastFolderDot);
    });
    // An empty result changes neither the remembered folder nor the box.
    if (path.isEmpty())
        return;
    trap.run(104, [&] {
        m_LastFolderDot = path;
        platform.saveSetting(kLastFolderDot, path);
    });
    // A root such as "/" already ends with the separator and stays as it is.
    const QChar separator = Main::nativeSeparator();
    if (!path.endsWith(separator))
        trap.run(106, [&] { m_form.Text1->setText(path + separator); });
    else
        trap.run(108, [&] { m_form.Text1->setText(path); });
}
