#pragma once

#include "core/files/FileIdentity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Core {

// True when name matches pattern: "*" any run, "?" any one character, letter case
// ignored; "*.*" matches every name, also one without a dot.
bool matchesWildcard(const QString& name, const QString& pattern);

// Where a folder lives: two paths lead to the same folder exactly when their identities
// are equal, whatever links or doubled separators they take on the way.
using FolderIdentity = FileIdentity;

// The identity of an existing folder (a link is followed), or nothing.
std::optional<FolderIdentity> folderIdentity(const QString& folder);

// A file of a folder listing, with its attributes taken from the same look.
struct ListedFile
{
    QString name;
    int attributes = 0;
};

// A sub-folder of a folder listing.
struct ListedFolder
{
    QString name;
    FolderIdentity identity;
};

// The files of one folder whose names match the pattern: regular files, also through a
// link, hidden ones included, each looked at once. Sorted by name with case ignored.
// The pattern is matched against names only and never reaches outside the folder; the
// folder itself is a literal path. Empty when the folder cannot be listed.
QList<ListedFile> listFiles(const QString& folder, const QString& pattern);

// The sub-folders of one folder, also through a link, hidden ones included, sorted by
// name with case ignored. Throws AppError when the folder cannot be listed:
// PermissionDenied when listing it is not allowed, PathNotFound when it is gone or no
// folder, PathFileAccessError for any other failure.
QList<ListedFolder> listSubFolders(const QString& folder);

} // namespace Core

namespace AddFolder {

// Names at indexes 1 to n; index 0 holds an empty element, so a list without names
// has the single element "" and last index 0.
using NameList = QStringList;

inline qsizetype lastIndex(const NameList& names)
{
    return names.size() - 1;
}

// The bare names of Core::listFiles, at indexes 1 to n.
NameList ListFilesInFolder(const QString& folder, const QString& pattern);

} // namespace AddFolder
