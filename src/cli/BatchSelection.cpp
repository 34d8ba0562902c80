#include "cli/BatchSelection.h"

#include "core/FileIdentity.h"
#include "core/FileTests.h"
#include "core/FsPath.h"
#include "core/OutputPlacement.h"
#include "core/PathKey.h"
#include "core/PathText.h"

#include <QFile>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace Cli {

BatchSelection::BatchSelection(Core::Platform& platform, const QString& outputFolder, const Options& options)
    : m_platform(platform)
    , m_outputFolder(outputFolder)
    , m_options(options)
{
}

int BatchSelection::shardOf(const QString& path, int count)
{
    // 64-bit FNV-1a over the UTF-8 bytes, with "/" between names on every platform.
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return static_cast<int>(hash % static_cast<quint64>(count));
}

void BatchSelection::add(const QString& path)
{
    // A name cut short by a NUL byte would name another file.
    if (path.contains(QChar(0))) {
        Found found;
        found.file.source = path;
        found.file.failure = Core::ReductionFailure::NameHoldsNul;
        found.shardKey = path;
        m_found.append(found);
        return;
    }
    if (!Main::FolderExists(path)) {
        addFile(path, {}, path);
        return;
    }
    // The outputs of this run and of earlier ones are no input: a walk that went into the
    // output folder would reduce the copies again on every run. A folder given as it is
    // walked all the same.
    if (!m_outputIdentity)
        m_outputIdentity = Main::fileIdentity(m_outputFolder);
    const QString workPrefix = QString::fromLatin1(Core::OutputPlacement::workFolderPrefix());
    const auto isOutputOrWork = [&](const QString& folder) {
        return Main::GetFileNamePart(folder).startsWith(workPrefix)
            || (m_outputIdentity && Main::fileIdentity(folder) == m_outputIdentity);
    };
    const AddFolder::LeftOutFolders leftOut = AddFolder::forEachFileInTree(
        m_platform, path, m_options.pattern,
        [&](const QString& file, const QString& relative) {
            const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
            addFile(file, m_options.flat || slash < 0 ? QString() : relative.left(slash), relative);
        },
        isOutputOrWork);
    m_leftOut.unreadable += leftOut.unreadable;
    m_leftOut.tooLong += leftOut.tooLong;
}

void BatchSelection::addFile(const QString& source, const QString& folderBelow, const QString& shardKey)
{
    Found found;
    found.file.source = source;
    const QString name = Main::StripExtension(Main::GetFileNamePart(source)) + QStringLiteral("_reduced.png");
    found.file.relativeOutput = folderBelow.isEmpty() ? name : folderBelow + QLatin1Char('/') + name;
    found.file.output = m_outputFolder;
    if (!found.file.output.endsWith(Main::nativeSeparator()))
        found.file.output += Main::nativeSeparator();
    found.file.output += QString(found.file.relativeOutput).replace(QLatin1Char('/'), Main::nativeSeparator());
    found.shardKey = shardKey;
    m_found.append(found);
}

// The output's path as the file system compares names, from the output folder's key
// worked out once: the same as Main::pathKey, without a look at the working folder for
// every file.
QString BatchSelection::outputKey(const File& file)
{
    if (m_outputFolderKey.isEmpty())
        m_outputFolderKey = Main::pathKey(m_outputFolder);
    const QString below = file.output.mid(m_outputFolder.size());
    return Main::pathKey(m_outputFolderKey + Main::nativeSeparator() + below);
}

void BatchSelection::finish()
{
    m_files.clear();
    m_allSources.clear();
    m_byOutput.clear();
    for (Found& found : m_found) {
        File& file = found.file;
        m_allSources.append(file.source);
        // Decided over every shard's files, so that each shard refuses the same ones.
        if (file.failure == Core::ReductionFailure::None) {
            const QString key = outputKey(file);
            const auto first = m_byOutput.constFind(key);
            if (first == m_byOutput.cend())
                m_byOutput.insert(key, file.source);
            else {
                file.failure = Core::ReductionFailure::SameOutputName;
                file.failureDetail = first.value();
            }
        }
        if (m_options.shardCount > 1 && shardOf(found.shardKey, m_options.shardCount) != m_options.shardIndex)
            continue;
        if (file.failure == Core::ReductionFailure::None && m_options.update)
            checkUpToDate(file);
        m_files.append(file);
    }
    m_found.clear();
}

namespace {

struct FileStamp
{
    qint64 size = -1;
    std::filesystem::file_time_type modified;
};

// The size and modification time of a file (through a link), in one look where the
// system allows: a run over an unchanged tree does little else.
std::optional<FileStamp> stampOf(const QString& path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    stamp.size = status.st_size;
    stamp.modified = std::filesystem::file_time_type(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
#else
    std::error_code error;
    const std::filesystem::path fsPath = Main::toFsPath(path);
    stamp.modified = std::filesystem::last_write_time(fsPath, error);
    if (error)
        return std::nullopt;
    stamp.size = static_cast<qint64>(std::filesystem::file_size(fsPath, error));
    if (error)
        return std::nullopt;
#endif
    return stamp;
}

} // namespace

void BatchSelection::checkUpToDate(File& file) const
{
    const std::optional<FileStamp> output = stampOf(file.output);
    if (!output)
        return;
    const std::optional<FileStamp> source = stampOf(file.source);
    if (!source || output->modified < source->modified)
        return;
    file.upToDate = true;
    file.sourceSize = source->size;
    file.outputSize = output->size;
}

} // namespace Cli
