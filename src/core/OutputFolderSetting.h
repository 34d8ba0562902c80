#pragma once

#include <QString>

class Platform;

namespace Main {

// The desktop folder followed by the separator: the output folder's default. Throws
// AppError when the desktop folder cannot be found.
QString GetDesktopPath(const Platform& platform);

// The stored "Output Folder", the desktop path by default; "" when neither is known.
QString storedOutputFolder(Platform& platform);

} // namespace Main
