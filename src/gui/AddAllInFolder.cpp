/*
 * Runs the Add All button for the window: asks for an extension and a folder, saves both, walks
 * the folder's tree and appends each folder's files matching the extension. The window's BusyState
 * is held from the press to the return; the reduction run shares it, so neither starts inside the
 * other while events run during the scan. Each step runs inside trap.run under its own number, in
 * order.
 */
#include "gui/AddAllInFolder.h"

#include "core/ErrorTrap.h"
#include "core/SettingKeys.h"
#include "core/files/PathText.h"
#include "core/sources/FolderWalk.h"
#include "gui/BusyState.h"
#include "gui/DesktopPlatform.h"
#include "gui/EventPump.h"
#include "gui/FileList.h"
#include "gui/FolderBrowser.h"
#include "gui/MousePointer.h"

#include <QScopeGuard>

namespace Gui {

AddAllInFolder::AddAllInFolder(DesktopPlatform& platform, QTreeWidget* listView, QWidget* owner, BusyState& busy,
    std::function<void(MousePointer::Value)> setPointer)
    : m_platform(platform)
    , m_listView(listView)
    , m_owner(owner)
    , m_busy(busy)
    , m_setPointer(std::move(setPointer))
{
}

void AddAllInFolder::PushButton3_Click()
{
    // Window events run all through a scan or a run: a press meanwhile is ignored.
    if (!m_busy.tryBegin())
        return;
    // Ends the busy state on every return, the Cancel returns included.
    const auto finished = qScopeGuard([this] { m_busy.end(); });

    EventPump pump;
    // A runner set with setEventRunner replaces the pump, whose lambda is valid only during this
    // call.
    const std::function<void()> letEventsRun = m_letEventsRun ? m_letEventsRun : [&pump] { pump.letEventsRun(); };
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton3_Click "));

    QString extension;
    QString answer;
    // The last extension saved, or png when none is, fills the prompt.
    trap.run(100, [&] { extension = m_platform.setting(Core::SettingKey::Extension, QStringLiteral("png")); });
    trap.run(102, [&] {
        answer
            = m_platform.inputBox(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                                 "files, doc for all doc files, etc.)"),
                m_platform.applicationTitle(), extension);
    });
    // Cancel answers an empty string: nothing is saved or scanned.
    if (answer.isEmpty())
        return;
    trap.run(104, [&] { m_platform.saveSetting(Core::SettingKey::Extension, answer); });

    QString lastFolder;
    QString folder;
    trap.run(106, [&] { lastFolder = m_platform.setting(Core::SettingKey::LastFolder); });
    trap.run(108, [&] {
        // The browser opens at the last folder saved.
        folder = AddFolder::BrowseForFolder(m_platform, m_owner, QStringLiteral("Please select folder:"), lastFolder);
    });
    if (folder.isEmpty())
        return;
    trap.run(110, [&] { m_platform.saveSetting(Core::SettingKey::LastFolder, folder); });
    // The busy pointer is set only once both answers are in; the last step puts the default
    // pointer back.
    trap.run(112, [&] { m_setPointer(MousePointer::Busy); });

    AddFolder::FolderList folders;
    trap.run(114, [&] {
        folders = {folder + Core::nativeSeparator()};
        AddFolder::FolderWalk(m_platform, letEventsRun).GetSubDirectories2016(folders, true);
    });
    // The answer goes into the pattern as typed: "*" gives "*.*", every file.
    const QString pattern = QStringLiteral("*.") + answer;
    FileList list(m_listView);
    for (const QString& entry : std::as_const(folders)) {
        trap.run(116, [&] {
            // chopped(1) drops each entry's last character, matching the separator added to the
            // starting folder.
            list.AddFolderFiles(entry.chopped(1), pattern);
            // Events run between folders, so the window repaints and a second press meets the busy
            // state.
            letEventsRun();
        });
    }
    trap.run(118, [&] { m_setPointer(MousePointer::Default); });
}

} // namespace Gui
