/*
 * Lists one folder's files or sub-folders, sorted by name with case ignored, and matches file
 * names against a glob. On POSIX both listings read the folder through readFolder, taking the
 * entry type that readdir gives and calling fstatat on the folder's descriptor only where that
 * type leaves the answer open. On Windows they use QDirIterator and the file tests instead. A
 * failed listing gives listFiles an empty list, while listSubFolders throws the AppError built by
 * throwListingFailure. ListFilesInFolder puts the names after an empty element at index 0.
 */
#include "core/sources/FolderListing.h"

#include "core/AppError.h"
#include "core/files/FileAttributes.h"
#include "core/files/FileTests.h"
#include "core/files/PathText.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QDirIterator>
#include <QFileInfo>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace Core {

namespace {

bool sameLetter(QChar a, QChar b)
{
    // Equal characters match at once; otherwise their case-folded forms are compared, so "A"
    // matches "a".
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool matchesGlob(const QString& name, const QString& pattern)
{
    // Iterative glob with backtracking to the last "*": linear for ordinary patterns.
    qsizetype n = 0;
    qsizetype p = 0;
    // starP is the pattern index of the last "*" seen and starN the name position it was last
    // tried from. On a mismatch the "*" swallows one more character and matching resumes just
    // after it. Example: "a*c" against "abc": "a" matches, "*" sets starP 1 and starN 1, "c" fails
    // on "b", so n becomes 2 and p 2, and "c" matches.
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') || sameLetter(name.at(n), pattern.at(p)))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Once the name is used up, only trailing "*" may remain, each matching an empty run, so "ab*"
    // matches "ab".
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// A pattern holding a separator would name another folder: it matches nothing.
bool isNamePattern(const QString& pattern)
{
    return !pattern.contains(QLatin1Char('/')) && !pattern.contains(Core::nativeSeparator());
}

template<class Entry> void sortByName(QList<Entry>& entries)
{
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0; });
}

[[noreturn]] void throwListingFailure(int number, const QString& description, const QString& folder)
{
    throw Core::AppError(number, description + QStringLiteral(": ") + folder);
}

#ifndef Q_OS_WIN

[[noreturn]] void throwListingFailure(int error, const QString& folder)
{
    // Only PermissionDenied and PathNotFound make FolderWalk drop a folder as unreadable; every
    // other errno becomes PathFileAccessError.
    int number = Core::ErrorNumber::PathFileAccessError;
    if (error == EACCES || error == EPERM)
        number = Core::ErrorNumber::PermissionDenied;
    else if (error == ENOENT || error == ENOTDIR)
        number = Core::ErrorNumber::PathNotFound;
    throwListingFailure(number, QString::fromLocal8Bit(std::strerror(error)), folder);
}

bool isDotOrDotDot(const char* name)
{
    // True only for exactly "." or ".."; ".hidden" or "..x" is kept. name[2] is read only when
    // name[1] is '.', so it stays inside the string.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads one folder's entries with the type the listing gives for free, calling
// visit(directoryFd, entry) for each but "." and "..". Throws like listSubFolders.
template<class Visit> void readFolder(const QString& folder, Visit&& visit)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throwListingFailure(errno, folder);
    // The guard closes the directory on every way out, also when visit or throwListingFailure
    // throws.
    const auto close = qScopeGuard([dir] { ::closedir(dir); });
    // visit uses this descriptor with fstatat, so each entry is looked up by its bare name without
    // building a full path.
    const int fd = ::dirfd(dir);
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first is what lets
        // the check after the loop tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (!isDotOrDotDot(entry->d_name))
            visit(fd, *entry);
    }
    if (errno != 0)
        throwListingFailure(errno, folder);
}

#endif

} // namespace

bool matchesWildcard(const QString& name, const QString& pattern)
{
    // Taken as every name, also one without a dot, which matchesGlob would refuse because the "."
    // in the pattern must match.
    if (pattern == QLatin1String("*.*"))
        return true;
    return matchesGlob(name, pattern);
}

std::optional<FolderIdentity> folderIdentity(const QString& folder)
{
    if (!Main::FolderExists(folder))
        return std::nullopt;
    return Core::fileIdentity(folder);
}

#ifndef Q_OS_WIN

QList<ListedFile> listFiles(const QString& folder, const QString& pattern)
{
    QList<ListedFile> files;
    if (!isNamePattern(pattern))
        return files;
    try {
        readFolder(folder, [&](int fd, const dirent& entry) {
            // Entries known to be folders are skipped without a stat; links and unknown types are
            // looked at below.
            if (entry.d_type == DT_DIR)
                return;
            const QString name = QFile::decodeName(entry.d_name);
            if (!matchesWildcard(name, pattern))
                return;
            // One look, through a link: what it leads to must be a regular file.
            bool isLink = entry.d_type == DT_LNK;
            struct stat status;
            // With an unknown type the entry is first read without following a link to learn
            // whether it is one; a link then gets the second, following look.
            if (entry.d_type == DT_UNKNOWN) {
                if (::fstatat(fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    return;
                isLink = S_ISLNK(status.st_mode);
            }
            // A known type or a link is looked at through the link here; an unknown non-link keeps
            // the status from the first look. A dangling link fails and is dropped.
            if ((entry.d_type != DT_UNKNOWN || isLink) && ::fstatat(fd, entry.d_name, &status, 0) != 0)
                return;
            // Only regular files are kept, so a link to a folder, fifos, sockets and devices are
            // left out.
            if (S_ISREG(status.st_mode))
                files.append({name, Core::derivedAttributes(name, false, isLink, status.st_mode & S_IWUSR)});
        });
    } catch (const Core::AppError&) {
        // A failure to open or read the folder drops the entries gathered before it as well.
        return {};
    }
    sortByName(files);
    return files;
}

QList<ListedFolder> listSubFolders(const QString& folder)
{
    QList<ListedFolder> folders;
    readFolder(folder, [&](int fd, const dirent& entry) {
        if (entry.d_type != DT_DIR && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
            return;
        // The device comes from the look itself: a folder mounted here is told apart.
        struct stat status;
        // The look follows links, so a link to a folder is listed under its target's device and
        // inode.
        if (::fstatat(fd, entry.d_name, &status, 0) != 0 || !S_ISDIR(status.st_mode))
            return;
        folders.append({QFile::decodeName(entry.d_name),
            {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)}});
    });
    sortByName(folders);
    return folders;
}

#else

QList<ListedFile> listFiles(const QString& folder, const QString& pattern)
{
    QList<ListedFile> files;
    if (!isNamePattern(pattern))
        return files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!matchesWildcard(name, pattern) || !FileExistsStrict(it.filePath()))
            continue;
        // A file whose attributes cannot be read is left out.
        if (const std::optional<int> attributes = Core::fileAttributes(it.filePath()))
            files.append({name, *attributes});
    }
    sortByName(files);
    return files;
}

QList<ListedFolder> listSubFolders(const QString& folder)
{
    const QFileInfo info(folder);
    // These checks come before the iterator, so a missing or unreadable folder throws as the POSIX
    // listing does.
    if (!info.isDir())
        throwListingFailure(Core::ErrorNumber::PathNotFound, QStringLiteral("Path not found"), folder);
    if (!info.isReadable())
        throwListingFailure(Core::ErrorNumber::PermissionDenied, QStringLiteral("Permission denied"), folder);
    QList<ListedFolder> folders;
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        // A sub-folder that is gone by now gives no identity and is left out.
        if (const std::optional<FolderIdentity> identity = folderIdentity(it.filePath()))
            folders.append({it.fileName(), *identity});
    }
    sortByName(folders);
    return folders;
}

#endif

} // namespace Core

namespace AddFolder {

NameList ListFilesInFolder(const QString& folder, const QString& pattern)
{
    QString base = folder;
    if (!base.endsWith(Core::nativeSeparator()))
        base += Core::nativeSeparator();
    // The names start at index 1; a folder that cannot be listed gives just the single "".
    NameList names {QString()};
    for (const Core::ListedFile& file : Core::listFiles(base, pattern))
        names.append(file.name);
    return names;
}

} // namespace AddFolder
