/*
 * Wraps a tree widget as a one-column list of paths: append adds top-level items, count and text
 * read them back with positions starting at 1, and folderFiles filters a folder listing into
 * normalized paths that AddFolderFiles appends. IsInList searches the same column for an exact
 * path.
 */
#include "filelist/FileList.h"

#include "common/FileAttributes.h"
#include "common/FileTests.h"
#include "common/FolderListing.h"
#include "common/PathText.h"

#include <QTreeWidget>

FileList::FileList(QTreeWidget* listView)
    : m_listView(listView)
{
}

void FileList::append(const QString& path)
{
    // The widget takes ownership of the new item.
    m_listView->addTopLevelItem(new QTreeWidgetItem(QStringList {path}));
}

void FileList::append(const QStringList& paths)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new QTreeWidgetItem(QStringList {path}));
    // The whole batch is added in one call rather than one per path.
    m_listView->addTopLevelItems(items);
}

int FileList::count() const
{
    return m_listView->topLevelItemCount();
}

QString FileList::text(int position) const
{
    // Positions count from 1, so position 1 reads item 0; a position outside the list finds no
    // item and gives an empty string.
    const QTreeWidgetItem* item = m_listView->topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

void FileList::AddFolderFiles(const QString& folder, const QString& pattern)
{
    append(folderFiles(folder, pattern));
}

QStringList FileList::folderFiles(const QString& folder, const QString& pattern)
{
    constexpr int archiveAndHidden = FileAttribute::Archive | FileAttribute::Hidden;
    const AddFolder::NameList names = AddFolder::ListFilesInFolder(folder, pattern);
    QStringList accepted;
    // The listing is read from index 1 through lastIndex; index 0 is never read.
    for (qsizetype i = 1; i <= AddFolder::lastIndex(names); ++i) {
        const QString& name = names.at(i);
        // Names beginning with a tilde are left out.
        if (name.startsWith(QLatin1Char('~')))
            continue;
        const QString path = folder + Main::nativeSeparator() + name;
        if (!AddFolder::FileExistsStrict(path))
            continue;
        // A file that vanished after the existence test has no attributes: left out too.
        const std::optional<int> attributes = fileAttributes(path);
        // Only attributes exactly equal to archive plus hidden are left out: a file that is hidden
        // alone, or hidden, archive and read-only, is kept.
        if (!attributes || *attributes == archiveAndHidden)
            continue;
        accepted.append(Main::NormalizePath(path));
    }
    return accepted;
}

namespace Main {

bool IsInList(const QTreeWidget* listView, const QString& path)
{
    bool found = false;
    const int count = listView->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        // The comparison is exact, case and separators included.
        if (listView->topLevelItem(i)->text(0) == path)
            found = true;
    }
    return found;
}

} // namespace Main
