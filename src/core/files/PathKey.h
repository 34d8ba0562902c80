#pragma once

#include <QString>

namespace Core {

// A path as the file system compares names: absolute and cleaned, and on systems that
// ignore letter case, case folded. Paths with one key name the same entry; a link or a
// hard link reaches a file under another key, which the file's identity tells.
QString pathKey(const QString& path);

} // namespace Core
