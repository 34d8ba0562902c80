#include "core/reduction/CopyChecks.h"

#include "core/files/FileTests.h"
#include "core/files/FsPath.h"
#include "core/files/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Core::CopyChecks {

namespace {

bool isTooLong(const QString& path)
{
    std::error_code error;
    (void)std::filesystem::status(Core::toFsPath(path), error);
    return error == std::errc::filename_too_long;
}

// Why a path is not a file that can be copied.
ReductionFailure notAFileReason(const QString& path)
{
    if (isTooLong(path))
        return ReductionFailure::PathTooLong;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Core::toFsPath(path), error);
    if (std::filesystem::is_directory(status))
        return ReductionFailure::IsFolder;
    if (std::filesystem::exists(status))
        return ReductionFailure::NotRegularFile;
    // A name whose bytes are not UTF-8 reaches this program with its bad bytes replaced,
    // so the file is there but this spelling names nothing.
    if (path.contains(QChar::ReplacementCharacter))
        return ReductionFailure::NameNotUtf8;
    return ReductionFailure::NotFound;
}

ReductionFailure sourceProblem(const QString& source)
{
    // A file that cannot be opened for want of descriptors is no missing file.
    if (!AddFolder::FileExistsStrict(source))
        return Core::descriptorsExhausted() ? ReductionFailure::TooManyOpenFiles : notAFileReason(source);
#ifndef Q_OS_WIN
    if (::access(QFile::encodeName(source).constData(), R_OK) != 0)
        return ReductionFailure::CannotRead;
#endif
    return ReductionFailure::None;
}

QString outputPath(const QString& outputFolder, const QString& relativeOutput)
{
    QString path = outputFolder;
    if (!path.endsWith(Core::nativeSeparator()))
        path += Core::nativeSeparator();
    return path + QDir::toNativeSeparators(relativeOutput);
}

#ifndef Q_OS_WIN

// Trailing separators name the same folder; "/" stays.
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isFolder(const QByteArray& path)
{
    struct stat info
    {
    };
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What is at the copy's name: nothing, a file or a link, which the copy replaces, are
// fine; a folder, or a link to one, or a pipe, a device or a socket are not.
ReductionFailure nameProblem(const QByteArray& output)
{
    struct stat info
    {
    };
    if (::lstat(output.constData(), &info) != 0)
        return errno == ENAMETOOLONG ? ReductionFailure::CopyPathTooLong : ReductionFailure::None;
    if (S_ISDIR(info.st_mode) || (S_ISLNK(info.st_mode) && isFolder(output)))
        return ReductionFailure::FolderInCopysPlace;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return ReductionFailure::CopyFailed;
    return ReductionFailure::None;
}

// Why a folder that is there cannot take new entries; through a link when it is the
// output folder or above it, as the user named them.
ReductionFailure folderProblem(const QByteArray& folder, const struct stat& entry)
{
    if (!S_ISDIR(entry.st_mode) && !(S_ISLNK(entry.st_mode) && isFolder(folder)))
        return ReductionFailure::CopyFailed;
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return ReductionFailure::None;
    return errno == EACCES || errno == EPERM || errno == EROFS ? ReductionFailure::OutputFolderUnwritable
                                                               : ReductionFailure::CopyFailed;
}

ReductionFailure placeProblem(const QString& outputFolder, const QString& relativeOutput)
{
    const QByteArray output = QFile::encodeName(outputPath(outputFolder, relativeOutput));
    if (output.size() >= PATH_MAX)
        return ReductionFailure::CopyPathTooLong;
    if (const ReductionFailure problem = nameProblem(output); problem != ReductionFailure::None)
        return problem;
    // From the copy's folder up to the nearest folder that is there: the sub-folders of the
    // output tree, which the run enters without following a link, then the output folder
    // and those above it. The ones that are not there yet the run makes.
    const QStringList below = relativeOutput.split(QLatin1Char('/'));
    const QString top = withoutTrailingSeparators(outputFolder);
    QStringList missing {below.constLast()};
    qsizetype depth = below.size() - 1;
    QString folder = top;
    for (;;) {
        if (depth > 0)
            folder = top + QLatin1Char('/') + below.first(depth).join(QLatin1Char('/'));
        const QByteArray name = QFile::encodeName(folder);
        struct stat info
        {
        };
        if (::lstat(name.constData(), &info) == 0) {
            if (depth > 0 && S_ISLNK(info.st_mode))
                return ReductionFailure::CopyFailed;
            if (const ReductionFailure problem = folderProblem(name, info); problem != ReductionFailure::None)
                return problem;
            break;
        }
        if (errno == ENAMETOOLONG)
            return ReductionFailure::CopyPathTooLong;
        if (errno == EACCES)
            return ReductionFailure::OutputFolderUnwritable;
        if (errno != ENOENT)
            return ReductionFailure::CopyFailed;
        missing.prepend(QFileInfo(folder).fileName());
        if (depth > 0) {
            --depth;
            if (depth == 0)
                folder = top;
            continue;
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return ReductionFailure::CopyFailed;
        folder = parent;
    }
    // The names still to be made cannot be looked up yet; their length is the system's to
    // refuse.
    for (const QString& name : std::as_const(missing)) {
        if (QFile::encodeName(name).size() > NAME_MAX)
            return ReductionFailure::CopyPathTooLong;
    }
    return ReductionFailure::None;
}

#else

ReductionFailure placeProblem(const QString& outputFolder, const QString& relativeOutput)
{
    const QString output = outputPath(outputFolder, relativeOutput);
    if (isTooLong(output))
        return ReductionFailure::CopyPathTooLong;
    if (QFileInfo(output).isDir())
        return ReductionFailure::FolderInCopysPlace;
    return ReductionFailure::None;
}

#endif

} // namespace

ReductionFailure beforeCopy(
    const QString& source, const QString& outputFolder, const QString& relativeOutput, const ProtectedTest& isProtected)
{
    // No copy, no optimiser: it would work on whatever older file has that name.
    if (isProtected && isProtected(outputPath(outputFolder, relativeOutput)))
        return ReductionFailure::WouldReplaceSource;
    if (const ReductionFailure problem = sourceProblem(source); problem != ReductionFailure::None)
        return problem;
    // No output name: an error kept the caller from making one.
    if (relativeOutput.isEmpty())
        return ReductionFailure::CopyFailed;
    // Told now rather than after the optimiser has worked on the copy for nothing.
    return placeProblem(outputFolder, relativeOutput);
}

int whyFolderCannotBeMade(const QString& folder)
{
#ifndef Q_OS_WIN
    const QString whole = withoutTrailingSeparators(folder);
    QString path = whole;
    for (;;) {
        const QByteArray name = QFile::encodeName(path);
        struct stat info
        {
        };
        if (::lstat(name.constData(), &info) == 0) {
            if (!isFolder(name))
                return ENOTDIR;
            if (path == whole)
                return 0;
            return ::access(name.constData(), W_OK | X_OK) == 0 ? 0 : errno;
        }
        if (errno != ENOENT)
            return errno;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return ENOENT;
        path = parent;
    }
#else
    Q_UNUSED(folder);
    return 0;
#endif
}

} // namespace Core::CopyChecks
