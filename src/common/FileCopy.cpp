#include "common/FileCopy.h"

#include "common/FileTests.h"
#include "common/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace Main {

bool CopyFileChecked(const QString& source, const QString& destination)
{
    // Only spaces count as blank here; the paths themselves are used untrimmed.
    auto blank = [](const QString& path) { return path.count(QLatin1Char(' ')) == path.size(); };
    if (blank(source) || blank(destination))
        return false;
    const QString src = NormalizePath(source);
    const QString dst = NormalizePath(destination);
    if (!AddFolder::FileExistsStrict(src) || !FolderExists(GetFolderPart(dst)))
        return false;
    return FsoCopyFile(src, dst);
}

namespace {

bool copyData(QFile& from, QFile& to)
{
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = from.read(buffer.data(), kChunk);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (to.write(buffer.constData(), got) != got)
            return false;
    }
}

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool FsoCopyFile(const QString& source, const QString& destination)
{
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return false;

    const QFileInfo target(destination);
    // A name of fixed length: one built from the destination's name could be too long for
    // the file system when the destination's own name is not.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.tamberlow-copy.XXXXXX"));
    if (!temporary.open())
        return false;
    if (!copyData(from, temporary) || !temporary.flush())
        return false;
    temporary.setPermissions(from.permissions());
    temporary.close();

    // rename() replaces the destination's directory entry itself: a symbolic link there
    // is replaced, and the file it pointed to stays as it was.
    std::error_code error;
    std::filesystem::rename(fsPath(temporary.fileName()), fsPath(destination), error);
    if (error)
        return false;
    temporary.setAutoRemove(false);
    return true;
}

} // namespace Main
