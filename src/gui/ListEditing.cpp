#include "gui/ListEditing.h"

#include "core/AppError.h"
#include "core/ErrorTrap.h"
#include "gui/DesktopPlatform.h"
#include "gui/PointerImage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

namespace Gui {

namespace {
// Half the height of the band around the list's middle in which a drag does not scroll.
constexpr int kScrollBandHalf = 30;
} // namespace

ListEditing::ListEditing(QTreeWidget* list, DesktopPlatform& platform, std::function<bool()> isBusy,
    std::function<void()> resetPointer, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_platform(platform)
    , m_isBusy(std::move(isBusy))
    , m_resetPointer(std::move(resetPointer))
{
    // Entries move by exchanging texts; the list itself starts no drag, so a drag inside it
    // can never come back as a drop of its own items. Drops from outside are not affected.
    m_list->setDragEnabled(false);
    m_list->viewport()->setMouseTracking(true);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // The view has selected the pressed item by the time it reports the press.
    connect(m_list, &QTreeWidget::itemPressed, this, [this] { itemClick(); });
}

QTreeWidgetItem* ListEditing::selectedItem() const
{
    QTreeWidgetItem* current = m_list->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QTreeWidgetItem* ListEditing::draggedItem() const
{
    return m_draggedItem.isValid() ? m_list->itemFromIndex(m_draggedItem) : nullptr;
}

void ListEditing::removeSelectedEntry()
{
    if (m_isBusy())
        return;
    if (m_list->topLevelItemCount() <= 0)
        return;
    QTreeWidgetItem* selected = selectedItem();
    if (!selected)
        return;
    delete m_list->takeTopLevelItem(m_list->indexOfTopLevelItem(selected));
}

void ListEditing::PushButton6_Click()
{
    Core::ErrorTrap trap(m_platform, QStringLiteral("in Brisalt2021/08/31.Form1.PushButton6_Click "));
    bool busy = true;
    trap.run(100, [&] { busy = m_isBusy(); });
    if (busy)
        return;
    trap.run(100, [&] { m_list->clear(); });
}

void ListEditing::setListPointer(int pointer, const QCursor& picture)
{
    m_listPointer = pointer;
    switch (pointer) {
    case MousePointer::Arrow:
        m_list->setCursor(Qt::ArrowCursor);
        break;
    case MousePointer::Custom:
        m_list->setCursor(picture);
        break;
    default:
        m_list->unsetCursor();
        break;
    }
}

void ListEditing::itemClick()
{
    // Loaded afresh at every click; without a usable picture the list shows the plain arrow.
    QCursor picture(Qt::ArrowCursor);
    try {
        picture = loadPointerImage(m_platform.programFile(QStringLiteral("drag.ico")));
    } catch (const Core::AppError&) {
    }
    setListPointer(MousePointer::Custom, picture);
    QTreeWidgetItem* selected = selectedItem();
    m_draggedItem = selected ? QPersistentModelIndex(m_list->indexFromItem(selected)) : QPersistentModelIndex();
}

void ListEditing::moveStep(const QPoint& position)
{
    m_hitItem = m_list->indexAt(position);
    QTreeWidgetItem* dragged = draggedItem();
    QTreeWidgetItem* hit = m_hitItem.isValid() ? m_list->itemFromIndex(m_hitItem) : nullptr;
    if (dragged && hit && dragged->text(0) != hit->text(0)) {
        const QString carried = dragged->text(0);
        dragged->setText(0, hit->text(0));
        hit->setText(0, carried);
        m_list->setCurrentItem(hit);
        m_draggedItem = m_list->indexFromItem(hit);

        // Above the band around the list's middle the entry before comes into view, below
        // it the entry after: dragging towards an edge scrolls the list that way.
        const int k = m_list->indexOfTopLevelItem(hit) + 1;
        const int middle = m_list->viewport()->height() / 2;
        if (position.y() < middle - kScrollBandHalf) {
            if (k >= 2)
                m_list->scrollToItem(m_list->topLevelItem(k - 2));
        } else if (position.y() >= middle + kScrollBandHalf) {
            if (k + 1 <= m_list->topLevelItemCount())
                m_list->scrollToItem(m_list->topLevelItem(k));
        }
    }
    m_hitItem = QPersistentModelIndex();
}

void ListEditing::release()
{
    m_dragging = false;
    setListPointer(MousePointer::Arrow, QCursor());
}

bool ListEditing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
            removeSelectedEntry();
        return QObject::eventFilter(watched, event);
    }
    if (watched != m_list->viewport())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_dragging = true;
        break;
    case QEvent::MouseButtonRelease:
        release();
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double-click is no new press: it removes and nothing else.
        removeSelectedEntry();
        return true;
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        m_resetPointer();
        // A release that went to another window (a message box opened mid-drag) ends the drag here.
        if (m_dragging && move->buttons() == Qt::NoButton)
            release();
        if (!m_dragging)
            break;
        moveStep(move->position().toPoint());
        // The view's own drag-selection and scrolling would fight the carried entry.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Gui
