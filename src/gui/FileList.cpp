/*
 * Keeps the file list as the top-level rows of a one-column tree widget, with no copy of its own:
 * append adds rows, and count and text read them back, text taking positions from 1. A folder scan
 * goes through Core::folderFiles and appends all its matches in one call. A free function tells
 * whether a path is already listed.
 */
#include "gui/FileList.h"

#include "core/sources/FolderFiles.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace Gui {

FileList::FileList(QTreeWidget* listView)
    : m_listView(listView)
{
}

void FileList::setUpView(QTreeWidget* listView)
{
    listView->setColumnCount(1);
    listView->setHeaderHidden(false);
    listView->setRootIsDecorated(false);
    listView->setUniformRowHeights(true);
    // The column keeps its own width, so its edge can be dragged out to show long names.
    listView->header()->setStretchLastSection(false);
}

void FileList::append(const QString& path)
{
    m_listView->addTopLevelItem(new QTreeWidgetItem(QStringList {path}));
}

void FileList::append(const QStringList& paths)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new QTreeWidgetItem(QStringList {path}));
    m_listView->addTopLevelItems(items);
}

int FileList::count() const
{
    return m_listView->topLevelItemCount();
}

QString FileList::text(int position) const
{
    // Position 1 is row 0. A position out of range, 0 included, gets a null item from topLevelItem
    // and so an empty string.
    const QTreeWidgetItem* item = m_listView->topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

void FileList::AddFolderFiles(const QString& folder, const QString& pattern)
{
    const QStringList accepted = Core::folderFiles(folder, pattern);
    // An empty scan appends nothing.
    if (!accepted.isEmpty())
        append(accepted);
}

} // namespace Gui

namespace Main {

bool IsInList(const QTreeWidget* listView, const QString& path)
{
    // Compares column 0 of every row; an empty list gives false.
    bool found = false;
    const int count = listView->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        if (listView->topLevelItem(i)->text(0) == path)
            found = true;
    }
    return found;
}

} // namespace Main
