#include "app/FileReduction.h"

#include "common/FileCopy.h"
#include "common/FileTests.h"
#include "common/PathText.h"
#include "platform/AppError.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString optimiserFailure(int result)
{
    if (result == Main::startErrorCode(ErrorNumber::FileNotFound))
        return QStringLiteral("the optimiser was not found");
    if (Main::isStartError(result))
        return QStringLiteral("the optimiser could not be started");
    return QStringLiteral("the optimiser failed (exit code %1)").arg(result);
}

qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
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
        fail(QStringLiteral("skipped, its copy would replace a listed file"));
        return false;
    }
    if (!Main::CopyFileChecked(m_outcome.source, m_outcome.output)) {
        fail(AddFolder::FileExistsStrict(m_outcome.source) ? QStringLiteral("could not be copied")
                                                           : QStringLiteral("not found"));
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

void FileReduction::finish(const OptimiserEnd& end)
{
    if (end.result != 0) {
        fail(optimiserFailure(end.result));
        return;
    }
    m_outcome.sizeAfter = sizeOf(m_outcome.output);
}

void FileReduction::fail(const QString& reason)
{
    if (m_outcome.failure.isEmpty())
        m_outcome.failure = reason;
}
