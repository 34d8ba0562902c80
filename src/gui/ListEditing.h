#pragma once

#include "gui/MousePointer.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace Gui {

class DesktopPlatform;

// Editing the file list by hand: Delete or a double-click removes the selected entry,
// "Clear List" empties the list, and pressing an entry and dragging it over the others
// carries it to another place by exchanging texts. Removing and clearing are refused
// while the window is busy; reordering is not.
class ListEditing : public QObject
{
    Q_OBJECT
public:
    // isBusy answers whether the window shows the hourglass; resetPointer is the window's
    // rule for a move off the buttons, run first on every move over the list.
    ListEditing(QTreeWidget* list, DesktopPlatform& platform, std::function<bool()> isBusy,
        std::function<void()> resetPointer, QObject* parent = nullptr);

    // "Clear List", under its error trap.
    void PushButton6_Click();
    // Removes the selected entry, unless the window is busy or nothing is selected.
    void removeSelectedEntry();

    bool dragging() const { return m_dragging; }
    // The item carrying the dragged entry; null when there is none or it was removed.
    QTreeWidgetItem* draggedItem() const;
    // The list's own pointer: the default shape, the arrow after a drag, and the
    // "drag.ico" picture while an entry is carried.
    int listPointer() const { return m_listPointer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void itemClick();
    void moveStep(const QPoint& position);
    void release();
    void setListPointer(int pointer, const QCursor& picture);
    QTreeWidgetItem* selectedItem() const;

    QTreeWidget* m_list;
    DesktopPlatform& m_platform;
    std::function<bool()> m_isBusy;
    std::function<void()> m_resetPointer;

    // The reordering's state. A persistent index follows its row and turns invalid when
    // the row is removed, so a removed dragged item counts as none.
    QPersistentModelIndex m_hitItem;
    bool m_dragging = false;
    QPersistentModelIndex m_draggedItem;
    int m_listPointer = MousePointer::Default;
};

} // namespace Gui
