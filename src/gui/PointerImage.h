#pragma once

#include <QCursor>
#include <QString>

namespace Gui {

// Loads a pointer from a cursor (.cur) or icon (.ico) file, with the hot spot that a
// cursor file records (an icon's is its centre). Throws AppError when the file holds
// no picture.
QCursor loadPointerImage(const QString& path);

} // namespace Gui
