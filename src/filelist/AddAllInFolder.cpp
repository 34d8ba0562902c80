/*
 * Runs the Add All button: reads the remembered extension and folder, asks the user for both
 * through the platform, saves the answers, walks the chosen folder's tree and appends each
 * folder's matching files to the list view. Each step runs inside trap.run under its own number,
 * in a fixed order. The scan lets window events run between folders, which is why m_scanning turns
 * away a second press until the click returns.
 */
#include "filelist/AddAllInFolder.h"

#include "common/FolderBrowser.h"
#include "common/PathText.h"
#include "filelist/FileList.h"
#include "filelist/FolderWalk.h"
#include "platform/ErrorTrap.h"
#include "platform/EventPump.h"
#include "platform/Platform.h"

#include <QScopeGuard>

namespace {

const QString kExtension = QStringLiteral("Extension");
const QString kLastFolder = QStringLiteral("LastFolder");

// The window's pointer values.
constexpr int kDefaultPointer = 0;
constexpr int kHourglass = 11;

} // namespace

AddAllInFolder::AddAllInFolder(
    Platform& platform, QTreeWidget* listView, QWidget* owner, std::function<void(int)> setPointer)
    : m_platform(platform)
    , m_listView(listView)
    , m_owner(owner)
    , m_setPointer(std::move(setPointer))
{
}

void AddAllInFolder::PushButton3_Click()
{
    // Window events run all through a scan, so the button can be pressed again: that press
    // is ignored rather than starting a second scan inside the first.
    if (m_scanning)
        return;
    m_scanning = true;
    // The guard clears the flag on every way out, including the early returns on Cancel.
    const auto finished = qScopeGuard([this] { m_scanning = false; });

    EventPump pump;
    // A runner set in m_letEventsRun replaces the pump; the default lambda refers to the pump on
    // this stack frame, so it is valid only during this call.
    const std::function<void()> letEventsRun = m_letEventsRun ? m_letEventsRun : [&pump] { pump.letEventsRun(); };
    ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton3_Click "));

    QString extension;
    QString answer;
    trap.run(100, [&] { extension = m_platform.setting(kExtension, QStringLiteral("png")); });
    trap.run(102, [&] {
        answer
            = m_platform.inputBox(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                                 "files, doc for all doc files, etc.)"),
                m_platform.applicationTitle(), extension);
    });
    // An empty answer (Cancel, or nothing typed) ends the click before anything is saved or
    // scanned.
    if (answer.isEmpty())
        return;
    trap.run(104, [&] { m_platform.saveSetting(kExtension, answer); });

    QString lastFolder;
    QString folder;
    trap.run(106, [&] { lastFolder = m_platform.setting(kLastFolder); });
    trap.run(108, [&] {
        folder = AddFolder::BrowseForFolder(m_platform, m_owner, QStringLiteral("Please select folder:"), lastFolder);
    });
    // Cancelling the folder browser ends the click here, before the pointer is set busy, so no
    // early return leaves it busy.
    if (folder.isEmpty())
        return;
    trap.run(110, [&] { m_platform.saveSetting(kLastFolder, folder); });
    trap.run(112, [&] { m_setPointer(kHourglass); });

    AddFolder::FolderList folders;
    trap.run(114, [&] {
        // Only the starting folder gets a trailing separator here; the loop below drops each
        // entry's last character with chopped(1) before listing its files.
        folders = {folder + Main::nativeSeparator()};
        AddFolder::FolderWalk(m_platform, letEventsRun).GetSubDirectories2016(folders, true);
    });
    // The answer goes into the pattern as typed: "*" gives "*.*", every file.
    const QString pattern = QStringLiteral("*.") + answer;
    FileList list(m_listView);
    for (const QString& entry : std::as_const(folders)) {
        // Each folder is listed in its own trap run, and events run after each one, so the window
        // repaints between folders.
        trap.run(116, [&] {
            list.AddFolderFiles(entry.chopped(1), pattern);
            letEventsRun();
        });
    }
    trap.run(118, [&] { m_setPointer(kDefaultPointer); });
}
