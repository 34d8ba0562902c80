#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QTreeWidget;

namespace Gui {

class DesktopPlatform;

// Files and folders dropped onto the list: a dropped file is appended as it is, a
// dropped folder is walked and every file of it and of the folders below it is appended.
// Anything dragged that carries no local files shows that it cannot be dropped.
class FileDrop : public QObject
{
    Q_OBJECT
public:
    FileDrop(DesktopPlatform& platform, QTreeWidget* listView);

    // True when the dragged data names at least one local file or folder.
    static bool carriesFiles(const QMimeData* data);

    // Appends the dropped paths in order. A path that can no longer be examined (gone
    // since the drag began) is skipped; nothing is reported.
    void OLEDragDrop(const QStringList& paths);

    // How a folder's walk lets pending window events run; by default once per time slice.
    void setEventRunner(std::function<void()> letEventsRun) { m_letEventsRun = std::move(letEventsRun); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addFolder(const QString& folder, const std::function<void()>& letEventsRun);

    DesktopPlatform& m_platform;
    QTreeWidget* m_listView;
    std::function<void()> m_letEventsRun;
};

} // namespace Gui
