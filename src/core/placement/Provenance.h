#pragma once

#include "core/files/FileStamp.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Core {

// What made one of the batch's outputs: its source, the source as it was read, and the
// level that shaped the output. The output carries it (see OutputRecords), so that
// --update, clashes and re-runs are decided by what made each output, never by its name
// or its age.
//
// A source is known by its absolute path, and also by its path in the output's layout
// together with its content, so that a tree moved, or seen by another machine at another
// mount point, is still the same source.
struct Provenance
{
    // The source's absolute path, cleaned but with its links kept, as the batch names it.
    QString source;
    // The source's path in the layout of its output: the output's relative path with the
    // source's own file name.
    QString relativeSource;
    // The source as it was read: its size and modification time to the nanosecond, its
    // inode number, and its change time when the change had settled by then
    // (FileStamp::settled()); the change time is -1 otherwise. While the inode and the change
    // time stay the same the content has not changed, which a run can then tell without
    // reading it. The device is not kept: another machine sees the tree at another.
    FileStamp stamp;
    // The content's hash: the algorithm, a colon and the digest in hex.
    QByteArray hash;
    // The engine's level, "1" to "4", or "optipng".
    QString level;
    // The output as placed: its path below the output folder, its size and its inode
    // number, by which a record kept apart from the output is tied to that file, and its
    // modification time to the nanosecond, which any later write to it moves (the records
    // of older versions kept no time).
    QString relativeOutput;
    qint64 outputSize = -1;
    quint64 outputInode = 0;
    bool outputTimeKnown = false;
    qint64 outputModifiedSeconds = 0;
    qint64 outputModifiedNanoseconds = 0;

    // The record for a source whose output goes to relativeOutput, before the source is
    // read: its names and the level.
    static Provenance forSource(const QString& source, const QString& relativeOutput, const QString& level);
    // The level as records name it: the engine's number, or "optipng" for 0.
    static QString levelName(int engineLevel);
    static QByteArray hashOf(const QByteArray& content);
    // The hash of a file's content as it is now; empty when it cannot be read.
    static QByteArray hashOfFile(const QString& path);

    // One line of JSON, and back; nothing from text that is no whole record.
    QByteArray toBytes() const;
    static std::optional<Provenance> fromBytes(const QByteArray& bytes);

    // Both name the same source: the same absolute path, or the same relative path and the
    // same content.
    bool sameSource(const Provenance& other) const;
    // The same size, time to the nanosecond and level: all but the content, which takes
    // reading the source.
    bool sameStamp(const Provenance& other) const;
    // The same source, as it is now and at the same level: size, time and content.
    bool sameMaking(const Provenance& other) const;
    // The same inode with the same settled change time: the content is as it was read.
    bool unchangedSince(const Provenance& other) const;
    // The output as placed: the file now at its name, once the batch's last change to it is made.
    void placedAs(const FileStamp& output);
    // A file with this stamp is the output as the batch left it: its size and modification
    // time, which any write moves. A record without the output's time (an older version's)
    // asks for the size alone; --update cannot take its output for up to date.
    bool describesOutput(const FileStamp& now) const;
};

// What the batch may do at the name of an output, by what is there.
enum class NameClaim {
    // Nothing has the name.
    Free,
    // An output of the same source: it is replaced.
    Own,
    // An output of another source: never replaced.
    OtherSource,
    // A file with no record (made by the window, by hand, or by an older version): not
    // replaced unless the user asks for it.
    Unrecorded,
};

// What found at a name means for mine. sameSource() may need mine's hash: see needsHash().
NameClaim claimOf(bool taken, const std::optional<Provenance>& found, const Provenance& mine);
// True when telling whether found names mine's source takes mine's content hash.
bool needsHash(const std::optional<Provenance>& found, const Provenance& mine);
inline bool mayPlace(NameClaim claim, bool overwrite)
{
    return claim == NameClaim::Free || claim == NameClaim::Own || (claim == NameClaim::Unrecorded && overwrite);
}

} // namespace Core
