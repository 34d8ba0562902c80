/*
 * Maps the file and asks the exact check whether libpng reads it: any error text means unreadable.
 */
#include "core/reduction/ReadablePng.h"

#include "check/ExactCheck.h"

#include <QFile>

namespace Core {

bool isReadablePng(const QString& path)
{
    QFile file(path);
    // An empty file is refused before it is mapped.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const uchar* bytes = file.map(0, file.size());
    if (!bytes)
        return false;
    return Check::whyUnreadable({reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(file.size())}).empty();
}

} // namespace Core
