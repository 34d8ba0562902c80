#include "cli/BatchSelection.h"

#include "core/files/FileIdentity.h"
#include "core/files/FileStamp.h"
#include "core/files/FileTests.h"
#include "core/files/OutputName.h"
#include "core/files/PathKey.h"
#include "core/files/PathText.h"
#include "core/placement/OutputPlacement.h"
#include "core/placement/OutputRecords.h"
#include "core/placement/OutputVerification.h"
#include "core/reduction/CopyChecks.h"
#include "core/reduction/ReadablePng.h"
#include "core/sources/FolderFiles.h"
#include "core/sources/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <optional>
#include <utility>

namespace Cli {

namespace {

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

// Its stamp, when it is there, and whether it is one of the batch's outputs.
struct BatchSelection::Look
{
    std::optional<Core::FileStamp> stamp;
    bool output = false;

    std::optional<Core::FileIdentity> identity() const { return stamp ? stamp->identity : std::nullopt; }
};

BatchSelection::BatchSelection(Core::Platform& platform, const QString& outputFolder, const Options& options)
    : m_platform(platform)
    , m_outputFolder(outputFolder)
    , m_options(options)
    , m_workingFolder(QDir::currentPath())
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
        if (Core::matchesWildcard(name, QStringLiteral("*.") + extension))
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
        m_outputIdentity = Core::fileIdentity(m_outputFolder);
    const QString workPrefix = QString::fromLatin1(Core::OutputPlacement::workFolderPrefix());
    const auto isOutputOrWork = [&](const QString& folder) {
        return Main::GetFileNamePart(folder).startsWith(workPrefix)
            || (m_outputIdentity && Core::fileIdentity(folder) == m_outputIdentity);
    };
    const QStringList& extensions = m_options.extensions;
    const QString pattern = extensions.size() == 1 && extensions.constFirst() != QLatin1String("*")
        ? QStringLiteral("*.") + extensions.constFirst()
        : QStringLiteral("*");
    const Core::LeftOutFolders leftOut = Core::forEachFileInTree(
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

Core::ReductionOutcome BatchSelection::File::outcome() const
{
    Core::ReductionOutcome outcome;
    outcome.source = source;
    outcome.output = output;
    outcome.failure = failure;
    outcome.failureDetail = failureDetail;
    outcome.sizeBefore = upToDate ? sourceSize : -1;
    outcome.sizeAfter = upToDate ? outputSize : -1;
    return outcome;
}

void BatchSelection::addFile(const QString& source, const QString& folderBelow, const QString& shardKey, bool named)
{
    Found found;
    found.named = named;
    found.file.source = source;
    found.file.relativeOutput = joined(folderBelow, Core::outputNameFor(source));
    found.file.output = Core::outputPath(m_outputFolder, found.file.relativeOutput);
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
// worked out once: the same as Core::pathKey, without a look at the working folder for
// every file.
QString BatchSelection::outputKey(const File& file)
{
    if (m_outputFolderKey.isEmpty())
        m_outputFolderKey = Core::pathKey(m_outputFolder);
    const QString below = file.output.mid(m_outputFolder.size());
    return Core::pathKey(m_outputFolderKey + Core::nativeSeparator() + below);
}

// A file with a record is one of the batch's outputs. Where the file system keeps no
// attributes, the records folder of this run's output folder knows the outputs in it.
bool BatchSelection::isOutput(const QString& path, const QString& recordedOutputFolder) const
{
    if (Core::OutputRecords::attachedTo(path))
        return true;
    if (recordedOutputFolder.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.startsWith(recordedOutputFolder + QLatin1Char('/')))
        return false;
    return Core::OutputRecords::lookAt(m_outputFolder, canonical.mid(recordedOutputFolder.size() + 1))
        .record.has_value();
}

// What the run may do at the file's output name, by the record of what has it: nothing
// stops it at a free name or at an output of the same source; an output of another
// source, or a file with no record unless overwrite, refuses the file. With update, an
// output made from the source as it is now, at the run's level, is up to date: its size
// and time tell, and then its content, which is read and hashed unless the source is the
// very file that was read, untouched since (Core::Provenance::unchangedSince()). The
// record counts only while the output is as it was placed (Core::OutputRecords), and one
// that an older version wrote cannot tell that, so its output is made again. With verify,
// the output must also show the source's pixels.
void BatchSelection::judgeOutputName(File& file, const Core::FileStamp& stamp) const
{
    const Core::OutputRecords::NameState state = Core::OutputRecords::lookAt(m_outputFolder, file.relativeOutput);
    // A folder at the name, or one that could not be looked at, is for the run to report.
    if (!state.taken || state.folder || state.error != 0)
        return;
    // Made absolute here: the toolkit would look at the working folder for every file.
    const QString source
        = QDir::isAbsolutePath(file.source) ? file.source : m_workingFolder + QLatin1Char('/') + file.source;
    Core::Provenance mine = Core::Provenance::forSource(source, file.relativeOutput, m_options.level);
    mine.stamp = stamp;
    const bool mayBeUpToDate
        = m_options.update && state.record && state.record->outputTimeKnown && state.record->sameStamp(mine);
    // The same file, untouched since it was read for the output: its content is the one
    // recorded.
    if (mayBeUpToDate && state.record->source == mine.source && state.record->unchangedSince(mine))
        mine.hash = state.record->hash;
    else if (mayBeUpToDate || Core::needsHash(state.record, mine))
        mine.hash = Core::Provenance::hashOfFile(file.source);
    const Core::NameClaim claim = Core::claimOf(true, state.record, mine);
    if (!Core::mayPlace(claim, m_options.overwrite)) {
        // A listed file at the name is for the run to refuse as that.
        if (isListed(file.output))
            return;
        file.failure = claim == Core::NameClaim::OtherSource ? Core::ReductionFailure::SameOutputName
                                                             : Core::ReductionFailure::OutputExists;
        file.failureDetail = state.record ? state.record->source : QString();
    } else if (mayBeUpToDate && state.record->sameMaking(mine)
        && (!m_options.verify || Core::OutputVerification::showsSource(file.output, file.source))) {
        file.upToDate = true;
        file.outputSize = state.size;
    }
}

bool BatchSelection::isListed(const QString& path) const
{
    const std::optional<Core::FileIdentity> identity = Core::fileIdentity(path);
    return identity && m_sourceIdentities.contains(*identity);
}

// Of the files with one output name, the first that can take it does, and every later one
// gives it up to that file; those before it, which cannot, keep their own failures. Each
// file of this shard looked at here is judged here, once for all.
void BatchSelection::settleClash(
    const QList<Claim>& claims, const QList<Look>& looks, File* files, std::vector<char>& judged) const
{
    const Claim* holder = nullptr;
    for (const Claim& claim : claims) {
        File* mine = claim.file >= 0 ? &files[claim.file] : nullptr;
        if (mine)
            judged[claim.file] = 1;
        if (!holder) {
            if (mayTakeName(claim, looks.at(claim.found), mine))
                holder = &claim;
        } else if (mine) {
            mine->failure = Core::ReductionFailure::SameOutputName;
            mine->yieldsTo = m_found.at(holder->found).file.source;
            mine->failureDetail = mine->yieldsTo;
        }
    }
}

// Whether a file can take its output name: it is up to date there, or it can be reduced
// (its copy passes the checks before a copy, and libpng reads it) and the name's record
// lets it have it. One that cannot be reduced fails in the run for its own reason, whatever
// has the name by now: another shard may have placed the file that takes it already. A
// file of this shard takes the judgement of its name; another shard's is judged as its
// own shard judges it.
bool BatchSelection::mayTakeName(const Claim& claim, const Look& look, File* mine) const
{
    File file = mine ? *mine : m_found.at(claim.found).file;
    if (look.stamp)
        judgeOutputName(file, *look.stamp);
    if (!file.upToDate) {
        const auto isListedPath = [this](const QString& path) { return isListed(path); };
        if (Core::CopyChecks::beforeCopy(file.source, m_outputFolder, file.relativeOutput, isListedPath)
                != Core::ReductionFailure::None
            || !Core::isReadablePng(file.source))
            return false;
    }
    if (mine)
        *mine = file;
    return file.failure == Core::ReductionFailure::None;
}

// The files given by name so far: by identity, or by name for those that reach nothing.
struct BatchSelection::NamedSoFar
{
    QSet<Core::FileIdentity> identities;
    QSet<QString> missing;
};

QList<BatchSelection::Look> BatchSelection::lookAtFound() const
{
    // Every file's look at the disk, on the pool's threads: over a large tree that is most
    // of the selection's time. Where the file system keeps no attributes, the output
    // folder's records folder knows the outputs in it.
    const QString records = m_outputFolder + QLatin1Char('/') + QString::fromLatin1(Core::OutputRecords::folderName());
    const QString recordedOutputFolder
        = Main::FolderExists(records) ? QFileInfo(m_outputFolder).canonicalFilePath() : QString();
    return QtConcurrent::blockingMapped(m_found, [&](const Found& found) {
        Look look;
        if (found.file.failure == Core::ReductionFailure::None) {
            look.stamp = Core::FileStamp::ofPath(found.file.source);
            look.output = look.stamp && isOutput(found.file.source, recordedOutputFolder);
        }
        return look;
    });
}

bool BatchSelection::namedBefore(const Found& found, const Look& look, NamedSoFar& named)
{
    if (!found.named)
        return false;
    const std::optional<Core::FileIdentity> identity = look.identity();
    return identity ? !insertNew(named.identities, *identity)
                    : !insertNew(named.missing, Core::pathKey(found.file.source));
}

bool BatchSelection::leftOutAsOutput(Found& found, const Look& look)
{
    if (!look.output)
        return false;
    if (!found.named)
        return true;
    found.file.failure = Core::ReductionFailure::IsOutput;
    return false;
}

BatchSelection::Claim* BatchSelection::claimOutputName(qsizetype k, const QList<Look>& looks)
{
    QList<Claim>& claims = m_claims[outputKey(m_found.at(k).file)];
    const std::optional<Core::FileIdentity> identity = looks.at(k).identity();
    const auto sameFile = [&](const Claim& other) { return identity && looks.at(other.found).identity() == identity; };
    if (std::any_of(claims.cbegin(), claims.cend(), sameFile))
        return nullptr;
    claims.append({k, -1});
    return &claims.last();
}

void BatchSelection::countAsSource(const File& file, const Look& look)
{
    const bool leftOutFolder = file.failure == Core::ReductionFailure::FolderUnreadable
        || file.failure == Core::ReductionFailure::FolderPathTooLong;
    if (leftOutFolder || file.failure == Core::ReductionFailure::IsOutput)
        return;
    m_allSources.append(file.source);
    if (const std::optional<Core::FileIdentity> identity = look.identity())
        m_sourceIdentities.insert(*identity);
}

bool BatchSelection::inThisShard(const Found& found) const
{
    return m_options.shardCount <= 1 || shardOf(found.shardKey, m_options.shardCount) == m_options.shardIndex;
}

void BatchSelection::settleNames(const QList<Look>& looks, QList<std::pair<qsizetype, Core::FileStamp>> toJudge)
{
    // Names that several files would take are settled first, over every shard's files;
    // that costs nothing where names do not clash.
    QList<const QList<Claim>*> clashes;
    for (const QList<Claim>& claims : std::as_const(m_claims)) {
        if (claims.size() > 1)
            clashes.append(&claims);
    }
    File* files = m_files.data();
    std::vector<char> judged(m_files.size(), 0);
    QtConcurrent::blockingMap(clashes, [&](const QList<Claim>* claims) { settleClash(*claims, looks, files, judged); });
    toJudge.removeIf([&](const std::pair<qsizetype, Core::FileStamp>& judging) { return judged[judging.first] != 0; });
    QtConcurrent::blockingMap(toJudge, [&](const std::pair<qsizetype, Core::FileStamp>& judging) {
        judgeOutputName(files[judging.first], judging.second);
    });
}

void BatchSelection::finish()
{
    m_files.clear();
    m_allSources.clear();
    m_claims.clear();
    m_sourceIdentities.clear();
    const QList<Look> looks = lookAtFound();
    // The files whose output names are judged once every source is known, with their stamps.
    QList<std::pair<qsizetype, Core::FileStamp>> toJudge;
    NamedSoFar named;
    // Each decision up to the shard's is made over every shard's files, so that each shard
    // takes and refuses the same ones.
    for (qsizetype k = 0; k < m_found.size(); ++k) {
        Found& found = m_found[k];
        File& file = found.file;
        const Look& look = looks.at(k);
        const bool sound = file.failure == Core::ReductionFailure::None;
        // A file given by name twice is taken once, and the batch's outputs are no input:
        // a walk leaves them out, as it leaves out the output folder, and one given by
        // name is refused.
        if (sound && (namedBefore(found, look, named) || leftOutAsOutput(found, look)))
            continue;
        Claim* claim = nullptr;
        if (file.failure == Core::ReductionFailure::None) {
            // One file that reaches the same output twice is taken once.
            claim = claimOutputName(k, looks);
            if (!claim)
                continue;
        }
        countAsSource(file, look);
        if (!inThisShard(found))
            continue;
        if (look.stamp)
            file.sourceSize = look.stamp->size;
        if (claim) {
            claim->file = m_files.size();
            if (look.stamp)
                toJudge.append({m_files.size(), *look.stamp});
        }
        m_files.append(file);
    }
    settleNames(looks, std::move(toJudge));
    m_claims.clear();
    m_found.clear();
}

} // namespace Cli
