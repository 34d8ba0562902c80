#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Platform;

namespace AddFolder {

// The files of one folder (given without a trailing separator) that match the pattern,
// leaving out names starting with "~", anything that is not an existing file, and files
// that are exactly hidden and archive; each path is normalised.
QStringList folderFiles(const QString& folder, const QString& pattern);

// Walks from folder as GetSubDirectories2016 does (letting events run where the walk
// does), then hands every folder it found to each, in the walk's order, the folder itself
// first and without the separator the walk puts at the end. Returns the folders the walk
// had to leave out because they may not be listed or have gone, with their separator.
QStringList forEachFolderInTree(Platform& platform, const QString& folder, const std::function<void()>& letEventsRun,
    const std::function<void(const QString& folder)>& each);

// The files of a folder and of every folder below it whose names match the pattern, as
// "Add All" finds them: the walk of GetSubDirectories2016, then each folder's files by the
// rules of folderFiles. For callers without a list or a window; the walk's
// failures go to the platform's error report, and the folders it could not list are added
// to unreadable when given.
QStringList filesInTree(
    Platform& platform, const QString& folder, const QString& pattern, QStringList* unreadable = nullptr);

// Paths as the command line gives them, in order: each folder's files from filesInTree
// with the pattern, anything else as given.
QStringList expandPaths(
    Platform& platform, const QStringList& paths, const QString& pattern, QStringList* unreadable = nullptr);

} // namespace AddFolder
