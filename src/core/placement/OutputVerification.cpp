/*
 * Tells whether an output file holds exactly its source's pixels by reading both files whole into
 * memory and passing them to the exact check. The output is opened without following a link, so a
 * link at its name counts as no match; the source is opened through links. Reading goes through
 * regularFileBytes(), which refuses anything but a regular file. Running out of memory while
 * reading or comparing gives false, as a failed read does.
 */
#include "core/placement/OutputVerification.h"

#include "core/ByteSpan.h"

#include "check/ExactCheck.h"

#include <QByteArray>
#include <QFile>

#include <new>
#include <optional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace Core::OutputVerification {

namespace {

// A regular file's bytes. Anything else could hang the read (a pipe) or never end it.
std::optional<QByteArray> regularFileBytes(const QString& path, bool followLink)
{
#ifndef Q_OS_WIN
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the
    // regular-file test below then refuses it.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int file = ::open(QFile::encodeName(path).constData(), flags);
    if (file < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<QByteArray> bytes;
    QFile reader;
    // The type is tested on the open descriptor, so the file tested is the file read even if the
    // path changes meanwhile.
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode)
        && reader.open(file, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        bytes = reader.readAll();
        if (reader.error() != QFileDevice::NoError)
            bytes.reset();
    }
    ::close(file);
    return bytes;
#else
    // Here the type is tested by path before opening.
    const QFileInfo info(path);
    if (!info.isFile() || (!followLink && info.isSymLink()))
        return std::nullopt;
    QFile reader(path);
    if (!reader.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = reader.readAll();
    if (reader.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
#endif
}

} // namespace

bool showsSource(const QString& output, const QString& source)
{
    try {
        const std::optional<QByteArray> outputBytes = regularFileBytes(output, false);
        if (!outputBytes)
            return false;
        const std::optional<QByteArray> sourceBytes = regularFileBytes(source, true);
        return sourceBytes && Check::compare(byteSpan(*sourceBytes), byteSpan(*outputBytes)) == Check::Verdict::Same;
    } catch (const std::bad_alloc&) {
        // Not shown to be the same: the run makes it again, and reports whatever stops that.
        return false;
    }
}

} // namespace Core::OutputVerification
