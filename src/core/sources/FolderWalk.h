#pragma once

#include "core/sources/FolderListing.h"

#include <QSet>
#include <QStringList>
#include <functional>

namespace Core {
class Platform;
} // namespace Core

namespace AddFolder {

// Folder paths, each ending with the separator, in the order they were found.
using FolderList = QStringList;

// True when a character of the name is a control character (below 32, or 127 to 159) or
// "?"; such folders are left out of a walk together with everything below them.
bool HasInvalidChars(const QString& name);

// One walk of folder trees, for one click or one dropped folder. It remembers every
// folder it has reached, so a link back up the tree, or two links to one folder, cannot
// make it list a folder twice or go on for ever.
class FolderWalk
{
public:
    // letEventsRun is called where the walk lets pending window events run.
    FolderWalk(Core::Platform& platform, std::function<void()> letEventsRun);

    // Appends to folders every folder below its entries, level by level (breadth-first),
    // each sub-folder list in name order. A folder that may not be listed or has gone is
    // removed; hidden system folders, folders named with control characters or "?", and
    // folders already reached are left out with everything below them. Recursion goes
    // once per level, never once per folder.
    void GetSubDirectories2016(FolderList& folders, bool recurse);

    // The folders this walk removed because they may not be listed or have gone, in the
    // order it met them.
    const FolderList& unreadableFolders() const { return m_unreadable; }
    // The folders whose paths pass the platform's limit, in the order it met them: what
    // lies below them is left out, and on most systems their own files too.
    const FolderList& tooLongFolders() const { return m_tooLong; }

private:
    Core::Platform& m_platform;
    std::function<void()> m_letEventsRun;
    QSet<Core::FolderIdentity> m_reached;
    FolderList m_unreadable;
    FolderList m_tooLong;
};

} // namespace AddFolder
