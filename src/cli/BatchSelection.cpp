#include "cli/BatchSelection.h"

#include "core/FileIdentity.h"
#include "core/FileTests.h"
#include "core/FolderFiles.h"
#include "core/FolderListing.h"
#include "core/FsPath.h"
#include "core/OutputPlacement.h"
#include "core/PathKey.h"
#include "core/PathText.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace Cli {

namespace {

struct FileStamp
{
    std::optional<Core::FileIdentity> identity;
    qint64 size = -1;
    std::filesystem::file_time_type modified;
};

// The identity, size and modification time of a file (through a link), in one look where
// the system allows: a run over an unchanged tree does little else.
std::optional<FileStamp> stampOf(const QString& path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    stamp.identity = Core::FileIdentity {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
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
    stamp.identity = Main::fileIdentity(path);
#endif
    return stamp;
}

// Where --parents puts a path's copies: the path itself below the output folder, cleaned.
// A path that is absolute, or that climbs out of the working folder with "..", is taken
// whole from the root, so that no copy lands outside the output folder.
QString parentsLayout(const QString& path)
{
    QString layout = QDir::cleanPath(QDir::fromNativeSeparators(path));
    if (layout == QLatin1String("..") || layout.startsWith(QLatin1String("../")))
        layout = QDir::cleanPath(QDir::current().absoluteFilePath(layout));
#ifdef Q_OS_WIN
    // A drive "C:" becomes a folder "C".
    if (layout.size() >= 2 && layout.at(1) == QLatin1Char(':'))
        layout.remove(1, 1);
#endif
    while (layout.startsWith(QLatin1Char('/')))
        layout.remove(0, 1);
    return layout == QLatin1String(".") ? QString() : layout;
}

template<class Set, class Key> bool insertNew(Set& set, const Key& key)
{
    const qsizetype before = set.size();
    set.insert(key);
    return set.size() > before;
}

QString joined(const QString& folder, const QString& below)
{
    if (folder.isEmpty())
        return below;
    return below.isEmpty() ? folder : folder + QLatin1Char('/') + below;
}

} // namespace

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

// With one extension the listing itself picks the names; with several it lists every file
// and the names are picked here.
bool BatchSelection::takesName(const QString& name) const
{
    if (m_options.extensions.size() < 2 || m_options.extensions.contains(QStringLiteral("*")))
        return true;
    for (const QString& extension : m_options.extensions) {
        if (AddFolder::MatchesWildcard(name, QStringLiteral("*.") + extension))
            return true;
    }
    return false;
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
    const QString layout = m_options.parents ? parentsLayout(path) : QString();
    if (!Main::FolderExists(path)) {
        addFile(path, layout.section(QLatin1Char('/'), 0, -2), path, true);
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
    const QStringList& extensions = m_options.extensions;
    const QString pattern = extensions.size() == 1 && extensions.constFirst() != QLatin1String("*")
        ? QStringLiteral("*.") + extensions.constFirst()
        : QStringLiteral("*");
    const AddFolder::LeftOutFolders leftOut = AddFolder::forEachFileInTree(
        m_platform, path, pattern,
        [&](const QString& file, const QString& relative) {
            const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
            if (!takesName(relative.mid(slash + 1)))
                return;
            addFile(file, m_options.flat ? QString() : joined(layout, slash < 0 ? QString() : relative.left(slash)),
                relative, false);
        },
        isOutputOrWork);
    addLeftOut(leftOut.unreadable, Core::ReductionFailure::FolderUnreadable, path);
    addLeftOut(leftOut.tooLong, Core::ReductionFailure::FolderPathTooLong, path);
}

void BatchSelection::addFile(const QString& source, const QString& folderBelow, const QString& shardKey, bool named)
{
    Found found;
    found.named = named;
    found.file.source = source;
    const QString name = Main::StripExtension(Main::GetFileNamePart(source)) + QStringLiteral("_reduced.png");
    found.file.relativeOutput = joined(folderBelow, name);
    found.file.output = m_outputFolder;
    if (!found.file.output.endsWith(Main::nativeSeparator()))
        found.file.output += Main::nativeSeparator();
    found.file.output += QString(found.file.relativeOutput).replace(QLatin1Char('/'), Main::nativeSeparator());
    found.shardKey = shardKey;
    m_found.append(found);
}

// Each folder is an entry of its own, in the shard of its path below the folder given, so
// that the shards of a run report it once between them.
void BatchSelection::addLeftOut(const QStringList& folders, Core::ReductionFailure failure, const QString& given)
{
    for (const QString& folder : folders) {
        Found found;
        found.file.source = folder;
        found.file.failure = failure;
        found.shardKey = folder.startsWith(given) ? folder.mid(given.size()) : folder;
        m_found.append(found);
    }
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
    // The files given by name so far, by identity, or by name for those that reach nothing.
    QSet<Core::FileIdentity> named;
    QSet<QString> namedMissing;
    for (Found& found : m_found) {
        File& file = found.file;
        const bool leftOutFolder = file.failure == Core::ReductionFailure::FolderUnreadable
            || file.failure == Core::ReductionFailure::FolderPathTooLong;
        std::optional<FileStamp> stamp;
        // Decided over every shard's files, so that each shard takes and refuses the same ones.
        if (file.failure == Core::ReductionFailure::None) {
            stamp = stampOf(file.source);
            const std::optional<Core::FileIdentity> identity = stamp ? stamp->identity : std::nullopt;
            if (found.named
                && !(identity ? insertNew(named, *identity) : insertNew(namedMissing, Main::pathKey(file.source))))
                continue;
            const QString key = outputKey(file);
            const auto first = m_byOutput.constFind(key);
            if (first == m_byOutput.cend()) {
                m_byOutput.insert(key, {file.source, identity});
            } else if (identity && first->identity == identity) {
                continue;
            } else {
                file.failure = Core::ReductionFailure::SameOutputName;
                file.failureDetail = first->source;
            }
        }
        if (!leftOutFolder)
            m_allSources.append(file.source);
        if (m_options.shardCount > 1 && shardOf(found.shardKey, m_options.shardCount) != m_options.shardIndex)
            continue;
        if (stamp)
            file.sourceSize = stamp->size;
        if (stamp && file.failure == Core::ReductionFailure::None && m_options.update) {
            const std::optional<FileStamp> output = stampOf(file.output);
            if (output && output->modified >= stamp->modified) {
                file.upToDate = true;
                file.outputSize = output->size;
            }
        }
        m_files.append(file);
    }
    m_found.clear();
}

} // namespace Cli
