#pragma once

#include <QString>

namespace Main {

// Copies source to destination when the source is an existing file and the
// destination's folder exists; replaces a file already there. Never raises and shows
// nothing; answers whether the copy was made.
bool CopyFileChecked(const QString& source, const QString& destination);

// Copies one file, replacing the destination whole: the data goes into a temporary
// file beside the destination, which is then renamed over it. A file or a symbolic
// link at the destination is replaced, never written through, and a failed copy
// leaves nothing behind. Every error is swallowed; answers whether the copy was made.
bool FsoCopyFile(const QString& source, const QString& destination);

} // namespace Main
