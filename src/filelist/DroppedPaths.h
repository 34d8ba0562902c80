#pragma once

#include <QString>
#include <QStringList>

class FileList;

namespace AddFolder {

// The files of a folder and of every folder below it whose names match the pattern,
// folder by folder: the folder itself first, then level by level. Each folder's files
// follow the rules of FileList::AddFolderFiles. A folder reached twice (through a link)
// is walked once.
QStringList filesInTree(const QString& folder, const QString& pattern);

// What a drop of these paths brings, in their order: each folder's files from
// filesInTree with the pattern, anything else as given.
QStringList expandPaths(const QStringList& paths, const QString& pattern);

} // namespace AddFolder

// Adds paths to the list as a drop of them does: files unchanged, folders walked for
// every file.
void addPathsAsDropped(FileList& list, const QStringList& paths);
