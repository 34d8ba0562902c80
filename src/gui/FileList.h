#pragma once

#include <QString>

class QTreeWidget;

namespace Gui {

// The list of files to reduce. The list control is the only store of the entries: this
// is a view onto it, with entries numbered from 1 in the order they were appended.
class FileList
{
public:
    explicit FileList(QTreeWidget* listView);

    // Gives a tree the shape of the window's list: one column under a header, no root
    // decoration, rows of one height, and a column that keeps its own width. The header's
    // text and the column's width come at start-up.
    static void setUpView(QTreeWidget* listView);

    void append(const QString& path);
    void append(const QStringList& paths);
    int count() const;
    // The path of entry position, 1 to count().
    QString text(int position) const;

    // Appends the files of one folder (given without a trailing separator) that match
    // the pattern, as Core::folderFiles finds them.
    void AddFolderFiles(const QString& folder, const QString& pattern);

private:
    QTreeWidget* m_listView;
};

} // namespace Gui

namespace Main {

// True when some entry of the list equals path exactly (case-sensitive, no normalising).
bool IsInList(const QTreeWidget* listView, const QString& path);

} // namespace Main
