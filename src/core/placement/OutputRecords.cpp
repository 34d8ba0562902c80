/*
 * Keeps and finds the provenance records of placed outputs. On POSIX, a record is first sought in
 * an extended attribute on the output itself, then in a records folder inside the output folder
 * that holds one file per output, named by a hash of its relative path. On Windows only the
 * records folder is used. A record counts only while it describes the file now at the name; one
 * from the records folder must also name the same relative path and inode. keep writes the record
 * under a temporary name and then renames it into the records folder, so a reader finds either a
 * whole record or none.
 */
#include "core/placement/OutputRecords.h"

#include "core/files/FileStamp.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#ifdef Q_OS_WIN
#include "core/files/FileIdentity.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace Core::OutputRecords {

namespace {

// Records are a few hundred bytes; a path of many kilobytes makes one larger.
constexpr qsizetype kMostRecordBytes = 64 * 1024;

// The record's file name in the records folder: a hash of the output's relative path.
QByteArray keyOf(const QString& relativeOutput)
{
    // Blake2b-256 gives 64 hex characters, and the first 40 are kept. Two paths that share a key
    // do not mix their records, because validFor compares the stored relative path.
    return QCryptographicHash::hash(relativeOutput.toUtf8(), QCryptographicHash::Blake2b_256).toHex().left(40);
}

// A record from the records folder counts only for the file it was written for; now is
// what is at the output's name.
std::optional<Provenance> validFor(
    const std::optional<Provenance>& record, const QString& relativeOutput, const FileStamp& now)
{
    // A record in the folder is not tied to the file, so it must match the path, the inode and the
    // stamp. For example, a file written again at the same path with a new inode no longer counts.
    if (record && record->relativeOutput == relativeOutput && record->outputInode == now.inode()
        && record->describesOutput(now))
        return record;
    return std::nullopt;
}

#ifndef Q_OS_WIN

constexpr char kAttribute[] = "user.tamberlow.source";

// An attribute's value through one of the get*xattr calls; nothing when there is none.
template<typename Get> std::optional<QByteArray> attributeValue(Get get)
{
    // The buffer starts at 1024 bytes. On ERANGE the size is asked for with a null buffer, the
    // buffer is resized and the read is tried again. The loop covers an attribute that grows
    // between the two calls.
    QByteArray value(1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t size = get(value.data(), static_cast<size_t>(value.size()));
        if (size >= 0)
            return value.left(size);
        if (errno != ERANGE)
            return std::nullopt;
        const ssize_t needed = get(nullptr, 0);
        // An error or a value over 64 KiB means there is no record.
        if (needed < 0 || needed > kMostRecordBytes)
            return std::nullopt;
        value.resize(needed);
    }
}

// An attribute travels with the file's content, also when it is copied with its
// attributes and times; it counts while the file is as the batch left it.
std::optional<Provenance> recordIn(const std::optional<QByteArray>& value, const struct stat& info)
{
    // A value that does not parse, or a record whose stamp no longer fits the file, gives no
    // record.
    std::optional<Provenance> record = value ? Provenance::fromBytes(*value) : std::nullopt;
    return record && record->describesOutput(FileStamp::of(info)) ? record : std::nullopt;
}

QByteArray readAll(int file)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error or a total over the limit gives an empty array. For example, a 70000-byte
        // file reaches 65536 bytes after 16 reads, and the 17th read would pass the limit. Only
        // the end of the file returns the bytes gathered.
        if (got <= 0 || bytes.size() + got > kMostRecordBytes)
            return got == 0 ? bytes : QByteArray();
        bytes.append(buffer, got);
    }
}

// Only running out of descriptors is passed on as an error; any other failure to open just means
// there is no record.
bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

std::optional<Provenance> keptIn(int folder, const QByteArray& name, int& error)
{
    // The open does not block, so a pipe standing at the key's name cannot hang the look.
    const int file = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0 && outOfDescriptors(errno))
        error = errno;
    if (file < 0)
        return std::nullopt;
    const QByteArray bytes = readAll(file);
    ::close(file);
    return Provenance::fromBytes(bytes);
}

NameState stateOf(const struct stat& info)
{
    NameState state;
    // Called only after a successful stat, so the name is always taken.
    state.taken = true;
    state.folder = S_ISDIR(info.st_mode);
    state.size = info.st_size;
    return state;
}

#endif

} // namespace

QByteArray folderName()
{
    return QByteArrayLiteral(".tamberlow-records");
}

bool forcedIntoFolder()
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only the
    // value 1 sends records to the folder.
    return qEnvironmentVariableIntValue("TAMBERLOW_RECORDS_IN_FOLDER") == 1;
}

#ifndef Q_OS_WIN

// lstat and lgetxattr do not follow a link at the name: a link counts as taken but is never read
// for a record.
NameState lookAt(const QString& outputFolder, const QString& relativeOutput)
{
    const QByteArray path = QFile::encodeName(outputFolder + QLatin1Char('/') + relativeOutput);
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return {};
    NameState state = stateOf(info);
    if (!S_ISREG(info.st_mode))
        return state;
    const auto get = [&](void* value, size_t size) { return ::lgetxattr(path.constData(), kAttribute, value, size); };
    state.record = recordIn(attributeValue(get), info);
    if (!state.record) {
        const int records
            = ::open(QFile::encodeName(outputFolder + QLatin1Char('/') + QString::fromLatin1(folderName())).constData(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A records folder that is missing just means there is no record; only running out of
        // descriptors is reported.
        if (records < 0 && outOfDescriptors(errno))
            state.error = errno;
        if (records >= 0) {
            state.record
                = validFor(keptIn(records, keyOf(relativeOutput), state.error), relativeOutput, FileStamp::of(info));
            ::close(records);
        }
    }
    return state;
}

// Unlike lookAt, this follows links and reads only the attribute, never the records folder.
std::optional<Provenance> attachedTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0)
        return std::nullopt;
    const auto get = [&](void* value, size_t size) { return ::getxattr(name.constData(), kAttribute, value, size); };
    return recordIn(attributeValue(get), info);
}

// Works from open folders: records may be -1, in which case only the attribute is tried.
NameState lookAt(int records, int folder, const QByteArray& leaf, const QString& relativeOutput)
{
    struct stat info
    {
    };
    if (::fstatat(folder, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    NameState state = stateOf(info);
    if (!S_ISREG(info.st_mode))
        return state;
    // If the open fails for any reason other than running out of descriptors, the attribute is
    // skipped and the records folder is still tried.
    const int file = ::openat(folder, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0 && outOfDescriptors(errno)) {
        state.error = errno;
        return state;
    }
    if (file >= 0) {
        const auto get = [&](void* value, size_t size) { return ::fgetxattr(file, kAttribute, value, size); };
        state.record = recordIn(attributeValue(get), info);
        ::close(file);
    }
    if (!state.record && records >= 0)
        state.record
            = validFor(keptIn(records, keyOf(relativeOutput), state.error), relativeOutput, FileStamp::of(info));
    return state;
}

int attach(int file, const QByteArray& record)
{
    // A non-zero result tells placeRecorded to keep the record in the records folder instead.
    if (forcedIntoFolder())
        return ENOTSUP;
    // Whatever keeps the attribute from being set (no attributes, no room for this one),
    // the records folder can take the record.
    return ::fsetxattr(file, kAttribute, record.constData(), static_cast<size_t>(record.size()), 0) == 0 ? 0 : ENOTSUP;
}

int keep(int records, int work, const QByteArray& workName, const Provenance& record)
{
    // The record is written first as a work file with ".record" added to the output's work name,
    // and O_EXCL refuses a name already in use.
    const QByteArray name = workName + QByteArrayLiteral(".record");
    const int file = ::openat(work, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return errno;
    const QByteArray bytes = record.toBytes();
    const ssize_t written = ::write(file, bytes.constData(), static_cast<size_t>(bytes.size()));
    // A short single write is reported as ENOSPC.
    int error = written == bytes.size() ? 0 : (written < 0 ? errno : ENOSPC);
    if (error == 0 && ::fchmod(file, 0644) != 0)
        error = errno;
    // On the disk before its name, as its output is: a power cut leaves no empty record.
    if (error == 0 && ::fsync(file) != 0)
        error = errno;
    if (::close(file) != 0 && error == 0)
        error = errno;
    // The rename replaces any earlier record kept for the same relative path.
    if (error == 0 && ::renameat(work, name.constData(), records, keyOf(record.relativeOutput).constData()) != 0)
        error = errno;
    // On any failure the temporary record is removed from the work folder.
    if (error != 0)
        ::unlinkat(work, name.constData(), 0);
    return error;
}

#else // Q_OS_WIN

// No attributes: every record is in the records folder, and a file is told by its index.
NameState lookAt(const QString& outputFolder, const QString& relativeOutput)
{
    const QString path = outputFolder + QLatin1Char('/') + relativeOutput;
    const QFileInfo info(path);
    NameState state;
    // A link whose target is gone still counts as taken.
    state.taken = info.exists() || info.isSymLink();
    state.folder = info.isDir();
    state.size = info.size();
    const std::optional<FileStamp> now = FileStamp::ofPath(path);
    // Only a regular file that is not a link and has an identity can carry a record.
    if (!state.taken || !info.isFile() || info.isSymLink() || !now || !now->identity)
        return state;
    QFile file(outputFolder + QLatin1Char('/') + QString::fromLatin1(folderName() + '/' + keyOf(relativeOutput)));
    // At most 64 KiB is read, matching the limit on POSIX.
    if (file.open(QIODevice::ReadOnly))
        state.record = validFor(Provenance::fromBytes(file.read(kMostRecordBytes)), relativeOutput, *now);
    return state;
}

std::optional<Provenance> attachedTo(const QString&)
{
    return std::nullopt;
}

int keep(const QString& outputFolder, const Provenance& record)
{
    const QString folder = outputFolder + QLatin1Char('/') + QString::fromLatin1(folderName());
    if (!QDir().mkpath(folder))
        return EACCES;
    // QSaveFile writes to a temporary file and commit renames it into place, so a reader never
    // sees half a record.
    QSaveFile file(folder + QLatin1Char('/') + QString::fromLatin1(keyOf(record.relativeOutput)));
    if (!file.open(QIODevice::WriteOnly) || file.write(record.toBytes()) < 0 || !file.commit())
        return EACCES;
    return 0;
}

#endif

} // namespace Core::OutputRecords
