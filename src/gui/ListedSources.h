#pragma once

#include "core/files/SameFileCheck.h"

#include <QList>
#include <QMetaObject>
#include <QString>

class QTreeWidget;

namespace Gui {

// Answers whether writing a path would replace a file that the list names, however the
// two paths reach it (the same text, a linked folder, a link, another hard link).
//
// Only a path that holds something can replace a listed file, so while outputs go to
// fresh paths nothing is looked up. The first time one exists, the listed entries are
// learnt: each one's cleaned absolute path and its file's identity, a slice at a time
// with window events let run between slices, so that a long list never freezes the
// window. The list's change signals keep what was learnt in step with the entries.
class ListedSources
{
public:
    explicit ListedSources(QTreeWidget* listView);
    ~ListedSources();
    ListedSources(const ListedSources&) = delete;
    ListedSources& operator=(const ListedSources&) = delete;

    // Files may have changed since: everything is learnt afresh when next needed.
    void forget();

    // True when writing path would replace a listed file. May let window events run.
    bool wouldReplace(const QString& path);

private:
    struct Entry
    {
        bool known = false;
        Core::SameFileCheck::Name name;
    };

    void learnAll();
    void learn(Entry& entry, int row);
    void unlearn(Entry& entry);
    void inserted(int first, int last);
    void removed(int first, int last);
    void moved(int start, int end, int row);
    void changed(int first, int last);

    QTreeWidget* m_listView;
    // One entry per list row while learning has begun since the last forget().
    QList<Entry> m_entries;
    bool m_active = false;
    qsizetype m_unknown = 0;
    qsizetype m_cursor = 0;
    Core::SameFileCheck m_learnt;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace Gui
