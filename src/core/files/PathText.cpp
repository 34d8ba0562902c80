/*
 * Splits and tidies path text with plain string searches, never touching the disk.
 */
#include "core/files/PathText.h"

namespace Main {

QString GetFolderPart(const QString& path, QChar separator)
{
    const qsizetype last = path.lastIndexOf(separator);
    // Keeping the separator here means this folder part followed by GetFileNamePart() rebuilds the
    // whole path.
    return last >= 0 ? path.left(last + 1) : QString();
}

QString GetFileNamePart(const QString& path, QChar separator)
{
    return path.mid(path.lastIndexOf(separator) + 1);
}

QString StripExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Requiring dot >= 1 keeps a name that starts with its only dot, such as ".png", whole.
    return dot >= 1 ? path.left(dot) : path;
}

QString NormalizePath(const QString& path, QChar separator)
{
    const QString doubled(2, separator);
    if (separator == QLatin1Char('\\') && path.startsWith(separator)) {
        qsizetype k = 0;
        while (k < path.size() && path.at(k) == separator)
            ++k;
        // replace() makes one non-overlapping pass, so a run of three separators inside the path
        // becomes two, not one.
        return doubled + path.mid(k).replace(doubled, QString(separator));
    }
    return QString(path).replace(doubled, QString(separator));
}

} // namespace Main
