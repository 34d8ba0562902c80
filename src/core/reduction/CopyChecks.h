#pragma once

#include "core/reduction/ReductionOutcome.h"

#include <QString>

#include <functional>

namespace Core {

// What must hold before a file's copy is made: one set of checks for the run, which asks
// them before it copies anything, and for the dry run, which asks nothing else, so that
// both give the same answer. They only look: nothing is made, written or opened for
// writing.
namespace CopyChecks {

// Answers whether writing a path would replace a file that must never be written.
using ProtectedTest = std::function<bool(const QString& path)>;

// Why the copy of source cannot be made at relativeOutput (names joined by "/") below
// outputFolder, or ReductionFailure::None. In this order: a copy that would replace a
// protected file; a source that is missing, no regular file or cannot be read; a copy
// path that is too long; a folder (or a link to one) or another file that is neither a
// regular file nor a link at the copy's name; a copy's folder, or the nearest one that is
// there of those the run would make, that cannot be written, or a file or a link on the
// way where the run needs a folder.
ReductionFailure beforeCopy(const QString& source, const QString& outputFolder, const QString& relativeOutput,
    const ProtectedTest& isProtected);

// 0 when folder is there or could be made, with its missing parents, as mkdir -p makes
// them; otherwise the error number that making it would meet: ENOTDIR where the nearest
// path that is there is no folder, EACCES or EROFS where it cannot be written.
int whyFolderCannotBeMade(const QString& folder);

} // namespace CopyChecks

} // namespace Core
