#pragma once

#include <QString>

namespace Core {

class Platform;

// The stored "Output Folder", the desktop path by default; "" when neither is known.
QString storedOutputFolder(Platform& platform);

} // namespace Core

namespace Main {

// The desktop folder followed by the separator: the output folder's default. Throws
// AppError when the desktop folder cannot be found.
QString GetDesktopPath(const Core::Platform& platform);

} // namespace Main
