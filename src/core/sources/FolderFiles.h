#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace Core {

class Platform;

// The files of one folder (given without a trailing separator) that match the pattern,
// leaving out names starting with "~", anything that is not an existing file, and files
// that are exactly hidden and archive; each path is normalised.
QStringList folderFiles(const QString& folder, const QString& pattern);

// The folders a walk had to leave out, each with its separator.
struct LeftOutFolders
{
    // They may not be listed, or they have gone.
    QStringList unreadable;
    // Their paths pass the platform's limit.
    QStringList tooLong;
};

// Walks from folder as GetSubDirectories2016 does (letting events run where the walk
// does), then hands every folder it found to each, in the walk's order, the folder itself
// first and without the separator the walk puts at the end.
LeftOutFolders forEachFolderInTree(Platform& platform, const QString& folder, const std::function<void()>& letEventsRun,
    const std::function<void(const QString& folder)>& each);

// The files of a folder and of every folder below it whose names match the pattern, as
// "Add All" finds them: the walk of GetSubDirectories2016, then each folder's files by the
// rules of folderFiles. Each is handed over with its path relative to folder, with "/"
// between names whatever the platform. A folder below folder that leaveOut answers true for
// is passed over with everything below it. For callers without a list or a window; the
// walk's failures go to the platform's error report.
LeftOutFolders forEachFileInTree(Platform& platform, const QString& folder, const QString& pattern,
    const std::function<void(const QString& path, const QString& relativePath)>& each,
    const std::function<bool(const QString& folder)>& leaveOut = {});

} // namespace Core
