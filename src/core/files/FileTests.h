#pragma once

#include <QString>

// File-system questions that answer false where the file system cannot answer.
namespace Main {

// True for an existing folder, with or without a trailing separator.
bool FolderExists(const QString& path);
// True when the path's modification time can be read: any existing file or folder.
bool FileExists(const QString& path);

} // namespace Main

namespace AddFolder {

// True only for an existing regular file that could be opened; folders, missing paths and
// empty paths give false. The path is literal: a name holding "*" or "?" is just a name.
// Nothing is read or changed.
bool FileExistsStrict(const QString& path);

} // namespace AddFolder

namespace Core {
// True when this process can open hardly any more files because nearly every descriptor it
// may have is in use: asked after a failure, so that the reason can say so.
bool descriptorsExhausted();

} // namespace Core
