#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace Core {

// A path as the standard library's file-system calls take it, in the encoding the
// platform uses for file names.
inline std::filesystem::path toFsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace Core
