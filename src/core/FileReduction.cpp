#include "core/FileReduction.h"

#include "core/FileCopy.h"
#include "core/FileTests.h"
#include "core/FsPath.h"
#include "core/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Images are compared this many rows at a time, so that a large image is never held
// twice more in the wider format.
constexpr int kRowsPerBand = 64;

ReductionFailure optimiserFailure(OptimiserEnd::How how)
{
    switch (how) {
    case OptimiserEnd::How::Crashed:
        return ReductionFailure::OptimiserCrashed;
    case OptimiserEnd::How::Missing:
        return ReductionFailure::OptimiserMissing;
    case OptimiserEnd::How::CouldNotStart:
        return ReductionFailure::OptimiserCouldNotStart;
    case OptimiserEnd::How::Exited:
        break;
    }
    return ReductionFailure::OptimiserFailed;
}

bool isTooLong(const QString& path)
{
    std::error_code error;
    (void)std::filesystem::status(Main::toFsPath(path), error);
    return error == std::errc::filename_too_long;
}

// Why a path is not a file that can be copied.
ReductionFailure notAFileReason(const QString& path)
{
    if (isTooLong(path))
        return ReductionFailure::PathTooLong;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Main::toFsPath(path), error);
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

// Why an existing file could not be copied to output.
ReductionFailure copyFailure(const QString& source, const QString& output)
{
    // No output path at all: an error kept the caller from making one.
    if (output.isEmpty())
        return ReductionFailure::CopyFailed;
    const QFileInfo target(output);
    const QFileInfo folder(target.absolutePath());
    if (!QFileInfo(source).isReadable())
        return ReductionFailure::CannotRead;
    if (!folder.isDir())
        return ReductionFailure::OutputFolderMissing;
    if (target.isDir())
        return ReductionFailure::FolderInCopysPlace;
    if (!folder.isWritable())
        return ReductionFailure::OutputFolderUnwritable;
    return ReductionFailure::CopyFailed;
}

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

QImage decode(QIODevice* device)
{
    // By content: a file named .png may hold another format that the optimiser converted.
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    // The samples as stored: no turning, and no gamma or colour space applied.
    reader.setAutoTransform(false);
    return reader.read();
}

QImage decode(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? decode(&file) : QImage();
}

bool sameBytes(const QString& path, QFile& other)
{
    QFile first(path);
    if (!first.open(QIODevice::ReadOnly) || first.size() != other.size() || !other.seek(0))
        return false;
    constexpr qint64 kChunk = 1 << 16;
    for (;;) {
        const QByteArray x = first.read(kChunk);
        if (x != other.read(kChunk))
            return false;
        if (x.isEmpty())
            return true;
    }
}

bool isWide(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return image.depth() > 32;
    }
}

// Rows of an image, sharing its pixels rather than copying them.
QImage rowsOf(const QImage& image, int y, int rows)
{
    QImage band(image.constScanLine(y), image.width(), rows, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        band.setColorTable(image.colorTable());
    return band;
}

// Every pixel equal, whatever encoding each image uses: palette, grey, 8 or 16 bits per
// sample, with or without alpha.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    // The same direct format compares as it stands; a palette's order may differ, so
    // indexed images are compared by colour.
    if (a.format() == b.format() && a.colorCount() == 0 && b.colorCount() == 0)
        return a == b;
    // Otherwise in a common form that holds every value of both exactly: 8 bits per
    // sample with alpha unless either has more, a band of rows at a time.
    const QImage::Format common = isWide(a) || isWide(b) ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    for (int y = 0; y < a.height(); y += kRowsPerBand) {
        const int rows = std::min(kRowsPerBand, a.height() - y);
        if (rowsOf(a, y, rows).convertToFormat(common) != rowsOf(b, y, rows).convertToFormat(common))
            return false;
    }
    return true;
}

} // namespace

FileReduction::FileReduction(const QString& source)
    : m_fileName(Main::GetFileNamePart(source))
    , m_baseName(Main::StripExtension(m_fileName))
{
    m_outcome.source = source;
}

QString FileReduction::outputPathFor(const QString& folderText, const QString& baseName)
{
    const QChar separator = Main::nativeSeparator();
    QString path = folderText;
    if (!path.endsWith(separator))
        path += separator;
    return path + baseName + QStringLiteral("_reduced.png");
}

void FileReduction::setOutputFolder(const QString& folderText)
{
    m_outcome.output = outputPathFor(folderText, m_baseName);
}

bool FileReduction::copy(const ProtectedTest& isProtected)
{
    // No copy, no optimiser: it would work on whatever older file has that name.
    if (isProtected && isProtected(m_outcome.output)) {
        fail(ReductionFailure::WouldReplaceSource);
        return false;
    }
    if (!Main::CopyFileChecked(m_outcome.source, m_outcome.output)) {
        if (!AddFolder::FileExistsStrict(m_outcome.source))
            fail(notAFileReason(m_outcome.source));
        else if (isTooLong(m_outcome.output))
            fail(ReductionFailure::CopyPathTooLong);
        else
            fail(copyFailure(m_outcome.source, m_outcome.output));
        return false;
    }
    m_outcome.sizeBefore = sizeOf(m_outcome.source);
    return true;
}

// The output path as one argument that can never be read as an option: an absolute path
// starts with a separator or a drive, never with "-", and names the same file that was
// copied, since the child works in the program's own working folder.
QStringList FileReduction::optimiserArguments() const
{
    return {QDir::toNativeSeparators(QFileInfo(m_outcome.output).absoluteFilePath())};
}

void FileReduction::holdOutput()
{
    if (m_heldOutput)
        return;
    m_heldOutput = std::make_unique<QFile>(m_outcome.output);
    if (!m_heldOutput->open(QIODevice::ReadOnly))
        m_heldOutput.reset();
}

void FileReduction::finish(const OptimiserEnd& end)
{
    if (!end.succeeded()) {
        m_heldOutput.reset();
        fail(optimiserFailure(end.how), end.code, end.lastErrorLine);
        return;
    }
    holdOutput();
    const std::unique_ptr<QFile> output = std::move(m_heldOutput);
    if (!output) {
        // Exit code 0, yet nothing readable at the copy's name: nothing to check or keep.
        fail(ReductionFailure::NoOutputLeft);
        return;
    }
    // Lossless means the same pixels: a copy that shows anything else is not kept. A copy
    // the optimiser left as it was needs no decoding.
    if (sameBytes(m_outcome.source, *output)) {
        m_outcome.sizeAfter = output->size();
        return;
    }
    decodeSource();
    const QImage original = *m_original;
    m_original.reset();
    if (original.isNull()) {
        // The optimiser read what Qt cannot (another format under a .png name, a huge
        // image): the copy stays, but nobody has checked it.
        fail(ReductionFailure::NotVerified);
    } else if (!output->seek(0) || !samePixels(original, decode(output.get()))) {
        output->close();
        QFile::remove(m_outcome.output);
        fail(ReductionFailure::PixelsDiffer);
        return;
    }
    m_outcome.sizeAfter = output->size();
}

void FileReduction::decodeSource()
{
    if (!m_original)
        m_original = decode(m_outcome.source);
}

void FileReduction::fail(ReductionFailure failure, int code, const QString& detail)
{
    if (!m_outcome.reduced())
        return;
    m_outcome.failure = failure;
    m_outcome.failureCode = code;
    m_outcome.failureDetail = detail;
}
