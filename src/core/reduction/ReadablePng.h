#pragma once

#include <QString>

namespace Core {

// True when libpng reads the file at path through to its end, as the check after a
// reduction reads a source: a file that fails here fails its reduction as an unreadable
// PNG. The file is mapped, not copied, and read a row at a time.
bool isReadablePng(const QString& path);

} // namespace Core
