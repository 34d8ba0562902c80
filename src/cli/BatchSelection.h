#pragma once

#include "core/files/FileIdentity.h"
#include "core/files/FileStamp.h"
#include "core/placement/Provenance.h"
#include "core/reduction/ReductionOutcome.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Core {
class Platform;
} // namespace Core

namespace Cli {

// The files a batch takes and where each one's reduced copy goes. Files given by name go
// directly into the output folder; a folder's files go into the same sub-folders under it
// (or all directly into it, flat; or, with parents, every path as given goes below it).
// One file given twice, by whatever name, is taken once, and so is one that reaches the
// same output twice; a link found in a folder otherwise gets a copy of its own, as the
// mirrored tree holds it. Two other files that would get one output name are never both
// written: the first in the list that can be reduced takes it (its copy passes the checks
// before a copy, libpng reads it, and the name's record lets it have it), and the later
// ones are refused for it; a file that cannot (missing, unreadable, refused) takes no
// name. The answer is the same in every shard. A file whose output's name is held by an
// output of another source is refused too, and so is one whose name a file with no record
// of its source has, unless it may be replaced. The batch's own outputs are no input. A
// folder the walk had to leave out is a failed entry of its own. A run can be split into
// shards that share nothing and together take every file, and can pass over the files
// whose copies are up to date by their records.
class BatchSelection
{
public:
    struct Options
    {
        // The extensions of the files taken from folders, such as "png"; "*" takes every file.
        QStringList extensions {QStringLiteral("png")};
        bool flat = false;
        bool parents = false;
        bool update = false;
        // An output that update would pass over must also show its source's pixels
        // exactly, as the exact check reads both; one that does not is made again.
        bool verify = false;
        // A file with no record at an output's name may be replaced.
        bool overwrite = false;
        // The level the run reduces at, as records name it (Core::Provenance::levelName()).
        QString level;
        int shardIndex = 0;
        int shardCount = 1;
    };

    struct File
    {
        QString source;
        // Where its copy goes: the path below the output folder, names joined by "/", and
        // the whole path.
        QString relativeOutput;
        QString output;
        // Set when the file must not be reduced, saying why; for a folder the walk left
        // out, source is the folder, and there is no output.
        Core::ReductionFailure failure = Core::ReductionFailure::None;
        QString failureDetail;
        // The source's size as found, -1 when unknown.
        qint64 sourceSize = -1;
        // The copy's record says it was made from the source as it is now, at the run's
        // level, and nothing has written the copy since (and, with verify, it shows the
        // source's pixels); its size.
        bool upToDate = false;
        qint64 outputSize = -1;
        // For a file refused (SameOutputName) for an earlier file with its output name that
        // can take it: that file's source. The run refuses it in its turn, once that file
        // has ended, naming the source that holds the name then (Core::nameHolder()).
        QString yieldsTo;

        // The file's outcome as the selection leaves it: refused with its reason, up to
        // date with both sizes, or yet to be reduced.
        Core::ReductionOutcome outcome() const;
    };

    BatchSelection(Core::Platform& platform, const QString& outputFolder, const Options& options);

    // Adds a path as given: a folder's files with their paths below it, anything else as
    // one file.
    void add(const QString& path);
    // Decides, once everything is added, which files this shard takes and what becomes of
    // each.
    void finish();

    const QList<File>& files() const { return m_files; }
    const QString& outputFolder() const { return m_outputFolder; }
    // Every file found, in every shard: none of them may be written by the run.
    const QStringList& allSources() const { return m_allSources; }

    // The shard of a path among count, from a hash of its text that is the same on every
    // machine and in every run.
    static int shardOf(const QString& path, int count);

private:
    struct Found
    {
        File file;
        // The text that picks its shard: its path relative to the folder given, or the
        // path itself as given.
        QString shardKey;
        // Given by name, not found in a folder.
        bool named = false;
    };

    // What a found file is on disk, as finish() looks at it.
    struct Look;

    // A file that would take an output name: where it was found, and where it is among
    // this shard's files (-1 for another shard's).
    struct Claim
    {
        qsizetype found = -1;
        qsizetype file = -1;
    };

    struct NamedSoFar;

    void addFile(const QString& source, const QString& folderBelow, const QString& shardKey, bool named);
    void addLeftOut(const QStringList& folders, Core::ReductionFailure failure, const QString& given);
    bool takesName(const QString& name) const;
    QString outputKey(const File& file);
    bool isOutput(const QString& path, const QString& recordedOutputFolder) const;
    bool isListed(const QString& path) const;
    // The decisions finish() makes for each file found, in this order.
    QList<Look> lookAtFound() const;
    // Given by name once before.
    static bool namedBefore(const Found& found, const Look& look, NamedSoFar& named);
    // One of the batch's outputs that is left out (found in a walk); one given by name is
    // marked IsOutput.
    static bool leftOutAsOutput(Found& found, const Look& look);
    // The file's claim on its output name; none when the same file claims it already.
    Claim* claimOutputName(qsizetype found, const QList<Look>& looks);
    // Noted among the sources that the run must never write.
    void countAsSource(const File& file, const Look& look);
    bool inThisShard(const Found& found) const;
    // Once every file is claimed: the clashes settled, then each name judged by what holds it.
    void settleNames(const QList<Look>& looks, QList<std::pair<qsizetype, Core::FileStamp>> toJudge);
    void judgeOutputName(File& file, const Core::FileStamp& stamp) const;
    void settleClash(
        const QList<Claim>& claims, const QList<Look>& looks, File* files, std::vector<char>& judged) const;
    bool mayTakeName(const Claim& claim, const Look& look, File* mine) const;

    Core::Platform& m_platform;
    QString m_outputFolder;
    QString m_outputFolderKey;
    std::optional<Core::FileIdentity> m_outputIdentity;
    Options m_options;
    QString m_workingFolder;
    QList<Found> m_found;
    // The files that would take each output name, in list order, by the name's key.
    QHash<QString, QList<Claim>> m_claims;
    QList<File> m_files;
    QStringList m_allSources;
    QSet<Core::FileIdentity> m_sourceIdentities;
};

} // namespace Cli
