#pragma once

#include "core/placement/Provenance.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Core {

// Where the batch's outputs keep their records (Provenance). Where the file system keeps
// extended attributes, in the attribute user.tamberlow.source of the output itself: set on
// the work file before its rename, the record arrives with the file and goes with it.
// Elsewhere (some tmpfs and NFS set-ups), in a file of the output folder's records folder
// named by a hash of the output's path, written whole and renamed into place; it names the
// output's inode number and counts only while that file has the name, so a file put there
// by anyone else since has no record. Either counts only while the output has the size
// and the modification time, to the nanosecond, that the batch left it at
// (Provenance::describesOutput()): a file written over in place, or put at a freed inode
// number, is no longer the batch's.
namespace OutputRecords {

// The records folder in the output folder; its name starts as a work folder's does, so
// that walks leave it out.
QByteArray folderName();
// True when TAMBERLOW_RECORDS_IN_FOLDER is 1: records go to the records folder even where
// attributes could hold them. For the tests of that path.
bool forcedIntoFolder();

// What has an output's name.
struct NameState
{
    bool taken = false;
    bool folder = false;
    qint64 size = -1;
    std::optional<Provenance> record;
    // Set when the record could not be looked for, for want of descriptors: the name is
    // then nobody's to judge.
    int error = 0;
};

// By path, links not followed: for deciding ahead of a run, or in a dry run. The placement
// looks again as it places (OutputPlacement::placeRecorded()).
NameState lookAt(const QString& outputFolder, const QString& relativeOutput);

// The record of the file a path reaches, links followed, when it carries one in its
// attribute: the file is one of the batch's outputs.
std::optional<Provenance> attachedTo(const QString& path);

#ifndef Q_OS_WIN
// The same relative to open folders: records is the records folder, folder the one the
// name is in; records may be -1 when there is none.
NameState lookAt(int records, int folder, const QByteArray& leaf, const QString& relativeOutput);
// Gives an open file its record in its attribute. Returns 0, or ENOTSUP when it must go to
// the records folder instead (keep()).
int attach(int file, const QByteArray& record);
// Puts a record into the records folder for its output, replacing the one there, by way of
// a file in the work folder that reaches the disk before its rename. Returns 0 or the
// error number.
int keep(int records, int work, const QByteArray& workName, const Provenance& record);
#else
// Puts a record into the records folder for its output, replacing the one there.
int keep(const QString& outputFolder, const Provenance& record);
#endif

} // namespace OutputRecords

} // namespace Core
