#pragma once

#include <QDir>
#include <QString>

// Path text helpers: they work on the text alone and never touch the disk. The
// separator defaults to the platform's own, so the same rules serve "\" and "/".
namespace Core {

inline QChar nativeSeparator()
{
    return QDir::separator();
}

} // namespace Core

namespace Main {

// Everything up to and including the last separator; "" when there is none.
QString GetFolderPart(const QString& path, QChar separator = Core::nativeSeparator());
// Everything after the last separator; the whole path when there is none.
QString GetFileNamePart(const QString& path, QChar separator = Core::nativeSeparator());
// The text before the last dot, unless that dot is the first character or missing.
QString StripExtension(const QString& path);
// Collapses doubled separators in one left-to-right pass. With "\" a leading run of
// separators becomes exactly two (a network path); with "/" the whole path is collapsed.
QString NormalizePath(const QString& path, QChar separator = Core::nativeSeparator());

} // namespace Main
