#pragma once

#include "core/files/FileStamp.h"
#include "core/placement/OutputPlacement.h"
#include "core/placement/Provenance.h"
#include "core/processes/EngineAnswer.h"
#include "core/processes/ToolEnd.h"
#include "core/reduction/ReductionOutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Core {

// The work for one file, with no window: the output name, the protection of files that
// must never be written, the copy into the run's work folder and, once the optimiser has
// ended there, the check and the move to the public name. The caller runs the optimiser
// between copy() and finish() in whatever way suits its wait, so the window and the
// command line share every rule. The steps are separate so that a caller can report a
// failure of each on its own.
//
// The check compares the optimiser's result with the bytes that were copied, held here,
// never with the source read again: a source rewritten meanwhile cannot spoil it.
//
// The calls go in one order, which the reduction keeps to: the settings, then copy() (or
// refuse()); once the copy is made, takeEngineAnswer() and the optimiser as it says, then
// finish() or abandon(). A call out of its turn does nothing.
class FileReduction
{
public:
    // Answers whether writing a path would replace a file that must never be written.
    using ProtectedTest = std::function<bool(const QString& path)>;

    FileReduction() = default;
    explicit FileReduction(const QString& source);

    const QString& fileName() const { return m_fileName; }

    // The output is <base name>_reduced.png in the output folder...
    void setOutputFolder(const QString& folderText);
    // ... or at a path below it: names joined by "/", the last one the output's.
    void setOutputFolder(const QString& folderText, const QString& relativePath);
    const QString& outputPath() const { return m_outcome.output; }
    const QString& relativeOutputPath() const { return m_relativeOutput; }

    // What a file that is not reduced leaves at its output name: nothing (the default),
    // or, as the window's run asks, the plain copy of the source where plainCopyStays()
    // lets it (a sound PNG the optimiser could not reduce); plainCopyKept() tells.
    void setPlainCopyOnFailure(bool plainCopy) { m_plainCopyOnFailure = plainCopy; }
    bool plainCopyKept() const { return m_plainCopyKept; }

    // The batch's outputs carry a record of what made them, at this level, and take their
    // name only where its rule allows (OutputPlacement::placeRecorded()): a file refused
    // there fails with SameOutputName or OutputExists. With overwrite, a file with no
    // record at the name is replaced. Call after setOutputFolder() and before copy().
    void keepRecord(const QString& level, bool overwrite);
    // A recorded output takes its source's modification time, to the nanosecond, as the
    // source was copied: set before the output is placed, so that its record holds it.
    void keepSourceTime(bool keep) { m_keepSourceTime = keep; }

    // Reads the source and writes its copy into the placement's work folder, once the
    // checks before a copy (CopyChecks) pass. False when the optimiser must not run: the
    // outcome then says why. A source whose header claims more pixels than the check reads
    // is refused here, before any tool works on it.
    bool copy(const std::shared_ptr<OutputPlacement>& placement, const ProtectedTest& isProtected);
    // True when the copy failed only because the disk was full.
    bool copyFoundDiskFull() const { return m_diskFull; }

    // The optimiser's arguments: the copy's bare name, to be run with the work folder as
    // its working folder (OptimiserProcess::setWorkingFolder()).
    QStringList optimiserArguments() const;
    const std::shared_ptr<OutputPlacement>& placement() const { return m_placement; }

    // The bytes copied, for the engine's worker to re-encode in place of an optimiser child.
    const QByteArray& copiedBytes() const { return m_copied; }
    // What comes after the engine's answer: finish() at once, or the optimiser on the copy
    // as it stands and then finish().
    enum class AfterEngine { Finish, RunOptimiser };
    // Takes the engine's answer on copiedBytes() and leaves the result in the work folder
    // for finish() to check as an optimiser's: a smaller encoding replaces the copy, and an
    // animated PNG, or one the engine finds nothing smaller for, keeps the bytes copied.
    // A source the engine refuses goes to the optimiser when there is one (should that
    // fail too, the engine's reason is the file's). Otherwise it fails with the engine's
    // reason, as a file whose worker failed fails. Touches nothing but this object and its
    // work file, so it may run on a worker thread.
    AfterEngine takeEngineAnswer(const EngineAnswer& answer, bool optimiserAvailable);
    // Names how the file is reduced, for the outcome (takeEngineAnswer() names its own).
    void setMethod(const QString& method) { m_outcome.method = method; }

    // Records how the optimiser ended and checks its result: it must show exactly the
    // copied pixels, as libpng reads both. A result that does is given the output's
    // permissions and moved to the output name; otherwise only the private file goes (and
    // the plain copy takes the name, when asked for and allowed). A source that libpng cannot read
    // fails as an unreadable PNG with libpng's reason, also when the optimiser failed on
    // it. A file that takeEngineAnswer() failed ends here unreduced. Touches nothing but this
    // object and its work files, so it may run on a worker thread.
    void finish(const ToolEnd& end);

    // Ends a file that is not to be copied at all, for a rule of the caller's (the batch's
    // on output names): the outcome says why.
    void refuse(ReductionFailure failure, const QString& detail);

    // Ends a file whose optimiser will not be waited for (the run stops): the plain copy
    // goes to the output name when asked for and allowed, and the work files are removed.
    void abandon(ReductionFailure reason);

    const ReductionOutcome& outcome() const { return m_outcome; }

private:
    // Before the copy; the copy made, its result awaited; ended, with the outcome final.
    enum class Stage { Ready, Copied, Ended };

    // The file fails for the first reason given: those after it follow from that one (a
    // refused copy the optimiser was not run on, say), and are not the file's.
    void fail(ReductionFailure failure, int code = 0, const QString& detail = {});
    bool copyInto(const std::shared_ptr<OutputPlacement>& placement, const ProtectedTest& isProtected);
    void failOptimiser(const ToolEnd& end);
    void check(const QByteArray& result);
    int placeOutput();
    void endUnreduced();
    void release();
    bool sourceChanged() const;

    Stage m_stage = Stage::Ready;
    QString m_fileName;
    QString m_outputFolder;
    QString m_relativeOutput;
    ReductionOutcome m_outcome;
    std::shared_ptr<OutputPlacement> m_placement;
    QByteArray m_workName;
    // The bytes copied, and their permission bits for the output.
    QByteArray m_copied;
    unsigned m_mode = 0;
    // How the source looked as it was copied.
    std::optional<FileStamp> m_sourceStamp;
    bool m_sourceChangedDuringCopy = false;
    // Why the engine refused the source it handed to the optimiser.
    QString m_engineRefusal;
    bool m_plainCopyOnFailure = false;
    bool m_plainCopyKept = false;
    bool m_diskFull = false;
    bool m_placingFailed = false;
    // The record the output takes along, when it keeps one.
    std::optional<Provenance> m_record;
    bool m_overwrite = false;
    bool m_keepSourceTime = false;
};

} // namespace Core
