/*
 * Runs the Add Files button: shows the platform's multi-select open dialog for PNG files and
 * appends the choice to the list. The dialog answers one path alone for a single file, or the
 * folder followed by each name for several, so the two shapes are appended differently.
 */
#include "gui/AddFiles.h"

#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "core/files/PathText.h"
#include "gui/DesktopPlatform.h"
#include "gui/FileList.h"

namespace Gui {

AddFiles::AddFiles(DesktopPlatform& platform, QTreeWidget* listView, QWidget* owner)
    : m_platform(platform)
    , m_listView(listView)
    , m_owner(owner)
{
}

void AddFiles::PushButton1_Click()
{
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton1_Click "));
    // The dialog's answer: one chosen path, or the folder followed by each chosen name.
    QStringList fileName;
    bool tooMany = false;
    trap.run(100, [&] {
        try {
            fileName = m_platform.openFilesDialog(m_owner,
                QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"),
                QStringLiteral("PNG Files (*.png;*.png)|*.png;*.png|"));
        } catch (const Core::AppError& error) {
            // Only the too-many-files error is caught here; any other AppError is thrown again to
            // the trap.
            if (error.number() != Core::ErrorNumber::TooManyFilesChosen)
                throw;
            tooMany = true;
        }
    });
    // The choice is refused as a whole: nothing is appended and the message points to the Add All
    // button.
    if (tooMany) {
        trap.run(102, [&] {
            m_platform.messageBox(QStringLiteral(
                "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."));
        });
        return;
    }
    // Cancel answers nothing.
    if (fileName.isEmpty())
        return;

    FileList list(m_listView);
    if (fileName.size() == 1) {
        // A single path is appended as the dialog gave it, without normalizing.
        trap.run(104, [&] { list.append(fileName.first()); });
        return;
    }
    // Index 0 holds the folder; each name after it is joined as folder, separator, name, then
    // normalized and appended in the dialog's order.
    for (qsizetype i = 1; i < fileName.size(); ++i)
        trap.run(106,
            [&] { list.append(Main::NormalizePath(fileName.first() + Core::nativeSeparator() + fileName.at(i))); });
}

} // namespace Gui
