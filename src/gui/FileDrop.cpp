/*
 * Makes the list view a drop target for local files and folders: an event filter on its viewport
 * accepts drags carrying local paths as copies, and on a drop answers at once and queues
 * OLEDragDrop on a zero-delay timer. OLEDragDrop then appends each file and walks each folder with
 * forEachFolderInTree, letting window events run between folders.
 */
#include "gui/FileDrop.h"

#include "core/files/FileAttributes.h"
#include "core/sources/FolderFiles.h"
#include "gui/DesktopPlatform.h"
#include "gui/EventPump.h"
#include "gui/FileList.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace Gui {

namespace {

QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return paths;
}

// A copy where the source offers one: the dropped files stay where they are.
void acceptAsCopy(QDropEvent* event)
{
    // Copy is chosen whenever the source allows it; otherwise the source's proposed action is
    // taken.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

} // namespace

// The list view is the filter's parent, so the filter is destroyed with it.
FileDrop::FileDrop(DesktopPlatform& platform, QTreeWidget* listView)
    : QObject(listView)
    , m_platform(platform)
    , m_listView(listView)
{
    // Drag events arrive at the viewport, so it accepts drops and carries the filter.
    m_listView->setAcceptDrops(true);
    m_listView->viewport()->setAcceptDrops(true);
    m_listView->viewport()->installEventFilter(this);
}

bool FileDrop::carriesFiles(const QMimeData* data)
{
    return !localPaths(data).isEmpty();
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // Drags without local paths are ignored, so no drop is shown; either way the event stops
        // at the filter.
        if (carriesFiles(drag->mimeData()))
            acceptAsCopy(drag);
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        acceptAsCopy(drop);
        // The drop is answered at once, so the program the files came from is not held up
        // while a dropped folder is walked.
        QTimer::singleShot(0, this, [this, paths] { OLEDragDrop(paths); });
        return true;
    }
    default:
        // Other events go on to the viewport as usual.
        return QObject::eventFilter(watched, event);
    }
}

void FileDrop::OLEDragDrop(const QStringList& paths)
{
    EventPump pump;
    const std::function<void()> letEventsRun = m_letEventsRun ? m_letEventsRun : [&pump] { pump.letEventsRun(); };
    for (const QString& path : paths) {
        // A path with no attributes any more is skipped.
        const std::optional<int> attributes = Core::fileAttributes(path);
        if (!attributes)
            continue;
        // Each path is tried alone: an exception skips the rest of that path only, and files
        // already appended from a walked folder stay.
        try {
            if (*attributes & Core::FileAttribute::Directory)
                addFolder(path, letEventsRun);
            else
                FileList(m_listView).append(path);
        } catch (const std::exception&) {
            // The drop reports nothing; the other paths are still added.
        }
    }
}

void FileDrop::addFolder(const QString& folder, const std::function<void()>& letEventsRun)
{
    FileList list(m_listView);
    // One list serves the whole tree; events run after each folder's files are appended.
    Core::forEachFolderInTree(m_platform, folder, letEventsRun, [&](const QString& found) {
        list.AddFolderFiles(found, QStringLiteral("*.*"));
        letEventsRun();
    });
}

} // namespace Gui
