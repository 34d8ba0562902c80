/*
 * Holds the parts of OutputPlacement that both platforms share. Construction opens the folders at
 * once, destruction removes the work folder, and small helpers name work files and judge errors
 * and path parts.
 */
#include "core/placement/OutputPlacement.h"

#include <cerrno>

// What both platforms share; OutputPlacementPosix.cpp and OutputPlacementWindows.cpp hold
// the rest, one of them built.

namespace Core {

OutputPlacement::OutputPlacement(const QString& folder)
    : m_folder(folder)
{
    open();
}

OutputPlacement::~OutputPlacement()
{
    removeWorkFolder();
}

QByteArray OutputPlacement::workFolderPrefix()
{
    return QByteArrayLiteral(".tamberlow-");
}

QByteArray OutputPlacement::newWorkName()
{
    // Names count from 1 and are padded to four digits. The third call gives "0003.png", and the
    // ten-thousandth gives "10000.png".
    return QByteArray::number(++m_nextName).rightJustified(4, '0') + QByteArrayLiteral(".png");
}

bool OutputPlacement::isFullError(int error)
{
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

bool OutputPlacement::isOwnWorkFile(const QByteArray& entry, const QByteArray& name)
{
    // The dot matters: for "0001.png", the entry "0001.png.bak" matches but "0001.png2" does not.
    return entry == name || entry.startsWith(name + '.');
}

QStringList OutputPlacement::checkedParts(const QStringList& parts)
{
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    return parts;
}

} // namespace Core
