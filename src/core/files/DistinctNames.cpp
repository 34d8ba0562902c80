#include "core/files/DistinctNames.h"

#include "core/files/PathKey.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace Core {

namespace {

struct Entry
{
    QStringList parts;
    QString key;
    // How many of the last parts the name takes.
    qsizetype depth = 1;

    bool whole() const { return depth >= parts.size(); }
};

QString tailOf(const Entry& entry, QChar separator)
{
    return entry.parts.mid(std::max<qsizetype>(0, entry.parts.size() - entry.depth)).join(separator);
}

} // namespace

QStringList distinctNames(const QStringList& paths, QChar separator)
{
    QList<Entry> entries;
    entries.reserve(paths.size());
    QList<qsizetype> pending;
    pending.reserve(paths.size());
    for (const QString& path : paths) {
        pending.append(entries.size());
        entries.append({path.split(separator, Qt::SkipEmptyParts), Core::pathKey(path)});
    }
    QStringList names = paths;
    // One tail length at a time: a tail that no other file ends in names its path, and the
    // others try one part more. A tail unique at one length stays unique at every longer
    // one, so the paths already named need no more looking at.
    while (!pending.isEmpty()) {
        QHash<QString, QSet<QString>> filesByTail;
        for (const qsizetype k : std::as_const(pending))
            filesByTail[tailOf(entries.at(k), separator)].insert(entries.at(k).key);
        QList<qsizetype> stillPending;
        for (const qsizetype k : std::as_const(pending)) {
            Entry& entry = entries[k];
            const QString tail = tailOf(entry, separator);
            if (filesByTail.value(tail).size() == 1) {
                names[k] = tail;
                continue;
            }
            // Every part is another file's tail as well: the path as given tells them apart.
            if (entry.whole())
                continue;
            ++entry.depth;
            stillPending.append(k);
        }
        pending = std::move(stillPending);
    }
    return names;
}

} // namespace Core
