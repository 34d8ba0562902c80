#include "gui/ListedSources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTreeWidget>

namespace Gui {

namespace {

// Longest time spent learning entries before window events run again.
constexpr qint64 kSliceNanoseconds = 5'000'000;

} // namespace

ListedSources::ListedSources(QTreeWidget* listView)
    : m_listView(listView)
{
    const QAbstractItemModel* model = listView->model();
    const auto all = [this] { forget(); };
    m_watch = {
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid())
                    inserted(first, last);
            }),
        QObject::connect(model, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid())
                    removed(first, last);
            }),
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
            [this](const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row) {
                if (!parent.isValid() && !destination.isValid())
                    moved(start, end, row);
            }),
        QObject::connect(model, &QAbstractItemModel::dataChanged,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!topLeft.parent().isValid())
                    changed(topLeft.row(), bottomRight.row());
            }),
        QObject::connect(model, &QAbstractItemModel::layoutChanged, all),
        QObject::connect(model, &QAbstractItemModel::modelReset, all),
    };
}

ListedSources::~ListedSources()
{
    // The list outlives this object while the window is taken down.
    for (const QMetaObject::Connection& connection : std::as_const(m_watch))
        QObject::disconnect(connection);
}

void ListedSources::forget()
{
    m_active = false;
    m_entries.clear();
    m_learnt.clear();
    m_unknown = 0;
    m_cursor = 0;
}

bool ListedSources::wouldReplace(const QString& path)
{
    // Writing a path that holds nothing makes a new file; no listed file is replaced.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    learnAll();
    return m_learnt.wouldReplace(path);
}

void ListedSources::learnAll()
{
    QElapsedTimer slice;
    slice.start();
    // Window events run between slices and may change the list; the change signals keep
    // m_entries and m_unknown in step, so the walk only has to wrap around, or start
    // again when the list was reset.
    for (;;) {
        if (!m_active) {
            m_active = true;
            m_entries.resize(m_listView->topLevelItemCount());
            m_unknown = m_entries.size();
            // Growing a table of many thousand keys rehashes them all at once: room
            // is made beforehand instead.
            m_learnt.reserve(m_entries.size());
            m_cursor = 0;
        }
        if (m_unknown == 0)
            break;
        if (m_cursor >= m_entries.size())
            m_cursor = 0;
        Entry& entry = m_entries[m_cursor];
        if (!entry.known)
            learn(entry, static_cast<int>(m_cursor));
        ++m_cursor;
        if (slice.nsecsElapsed() >= kSliceNanoseconds) {
            QCoreApplication::processEvents();
            slice.restart();
        }
    }
}

void ListedSources::learn(Entry& entry, int row)
{
    const QTreeWidgetItem* item = m_listView->topLevelItem(row);
    const QString path = item ? item->text(0) : QString();
    entry.known = true;
    entry.name = Core::SameFileCheck::nameOf(path);
    m_learnt.add(entry.name);
    --m_unknown;
}

void ListedSources::unlearn(Entry& entry)
{
    if (!entry.known)
        return;
    m_learnt.remove(entry.name);
    entry = Entry();
    ++m_unknown;
}

void ListedSources::inserted(int first, int last)
{
    if (!m_active)
        return;
    if (first > m_entries.size()) {
        forget();
        return;
    }
    m_entries.insert(first, last - first + 1, Entry());
    m_unknown += last - first + 1;
}

void ListedSources::removed(int first, int last)
{
    if (!m_active)
        return;
    if (last >= m_entries.size()) {
        forget();
        return;
    }
    for (int row = first; row <= last; ++row) {
        unlearn(m_entries[row]);
        --m_unknown;
    }
    m_entries.remove(first, last - first + 1);
}

void ListedSources::moved(int start, int end, int row)
{
    if (!m_active)
        return;
    if (end >= m_entries.size() || row > m_entries.size()) {
        forget();
        return;
    }
    const QList<Entry> moving = m_entries.mid(start, end - start + 1);
    m_entries.remove(start, moving.size());
    const int to = row > start ? row - static_cast<int>(moving.size()) : row;
    for (qsizetype k = 0; k < moving.size(); ++k)
        m_entries.insert(to + k, moving.at(k));
}

void ListedSources::changed(int first, int last)
{
    if (!m_active)
        return;
    for (int row = first; row <= last && row < m_entries.size(); ++row)
        unlearn(m_entries[row]);
}

} // namespace Gui
