#pragma once

#include <QStringList>

class TemporaryFolder;

// What a test's table row puts in its folder, each entry "kind:path" below the folder:
// "png:" (makePng()), "file:" (a few bytes that are no picture), "folder:", "pipe:",
// "link:path>target", and "mode:path=octal", given last so that nothing is made below it
// afterwards. Folders on the way are made. False when an entry cannot be made.
bool makeEntries(const TemporaryFolder& root, const QStringList& entries);

// Gives what "mode:" entries locked back to its owner, so that the folder can be looked at
// and removed.
void restoreModes(const TemporaryFolder& root, const QStringList& entries);
