#include "core/reduction/FileReduction.h"

#include "core/ByteSpan.h"
#include "core/files/CopyMode.h"
#include "core/files/FileTests.h"
#include "core/files/OutputName.h"
#include "core/files/PathText.h"
#include "core/reduction/CopyChecks.h"
#include "core/reduction/PlainCopyRule.h"

#include "check/ExactCheck.h"
#include "check/PixelLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace Core {

namespace {

ReductionFailure optimiserFailure(ToolEnd::How how)
{
    switch (how) {
    case ToolEnd::How::Crashed:
        return ReductionFailure::OptimiserCrashed;
    case ToolEnd::How::Missing:
        return ReductionFailure::OptimiserMissing;
    case ToolEnd::How::CouldNotStart:
        return ReductionFailure::OptimiserCouldNotStart;
    case ToolEnd::How::NoDescriptors:
        return ReductionFailure::TooManyOpenFiles;
    case ToolEnd::How::Exited:
        break;
    }
    return ReductionFailure::OptimiserFailed;
}

// Why the output folder could not take a copy or an output, from the error number of the
// step that failed.
ReductionFailure folderFailure(int error)
{
    if (OutputPlacement::isFullError(error))
        return ReductionFailure::OutputFolderFull;
    switch (error) {
    case ENOENT:
        return ReductionFailure::OutputFolderMissing;
    case EACCES:
    case EPERM:
    case EROFS:
        return ReductionFailure::OutputFolderUnwritable;
    case EISDIR:
        return ReductionFailure::FolderInCopysPlace;
    case ENAMETOOLONG:
        return ReductionFailure::CopyPathTooLong;
    case EMFILE:
    case ENFILE:
        return ReductionFailure::TooManyOpenFiles;
    default:
        return ReductionFailure::CopyFailed;
    }
}

} // namespace

FileReduction::FileReduction(const QString& source)
    : m_fileName(Main::GetFileNamePart(source))
{
    m_outcome.source = source;
}

void FileReduction::setOutputFolder(const QString& folderText)
{
    setOutputFolder(folderText, Core::outputNameFor(m_fileName));
}

void FileReduction::setOutputFolder(const QString& folderText, const QString& relativePath)
{
    m_outputFolder = folderText;
    m_relativeOutput = relativePath;
    m_outcome.output = Core::outputPath(folderText, relativePath);
}

bool FileReduction::copy(const std::shared_ptr<OutputPlacement>& placement, const ProtectedTest& isProtected)
{
    if (m_stage != Stage::Ready)
        return false;
    const bool copied = copyInto(placement, isProtected);
    m_stage = copied ? Stage::Copied : Stage::Ended;
    return copied;
}

bool FileReduction::copyInto(const std::shared_ptr<OutputPlacement>& placement, const ProtectedTest& isProtected)
{
    if (const ReductionFailure problem
        = CopyChecks::beforeCopy(m_outcome.source, m_outputFolder, m_relativeOutput, isProtected);
        problem != ReductionFailure::None) {
        fail(problem);
        return false;
    }
    if (!placement || placement->error() != 0) {
        fail(folderFailure(placement ? placement->error() : ENOENT));
        return false;
    }

    QFile from(m_outcome.source);
    if (!from.open(QIODevice::ReadOnly)) {
        if (Core::descriptorsExhausted())
            fail(ReductionFailure::TooManyOpenFiles);
        else if (QFileInfo(m_outcome.source).isReadable())
            fail(ReductionFailure::CopyFailed);
        else
            fail(ReductionFailure::CannotRead);
        return false;
    }
    // How the source looks as it is read, for its record and to tell a write meanwhile.
#ifndef Q_OS_WIN
    struct stat info
    {
    };
    const bool known = ::fstat(from.handle(), &info) == 0;
    m_mode = Core::copyMode(known ? info.st_mode : 0600);
    if (known)
        m_sourceStamp = FileStamp::of(info);
#else
    m_sourceStamp = FileStamp::ofPath(m_outcome.source);
#endif
    m_copied = from.readAll();
    if (from.error() != QFileDevice::NoError) {
        m_copied.clear();
        fail(ReductionFailure::CannotRead);
        return false;
    }
    m_sourceChangedDuringCopy = sourceChanged() || (m_sourceStamp && m_copied.size() != m_sourceStamp->size);
    if (m_record && m_sourceStamp)
        m_record->stamp = m_sourceStamp->withSettledChange();
    // A header that claims more pixels than the check reads fails the file before any tool
    // spends its time and memory on it.
    const std::string tooManyPixels = Check::tooManyPixels(byteSpan(m_copied));
    from.close();
    if (!tooManyPixels.empty()) {
        m_copied.clear();
        fail(ReductionFailure::ImageTooLarge, 0, QString::fromStdString(tooManyPixels));
        return false;
    }

    m_workName = placement->newWorkName();
    if (const int error = placement->writeWorkFile(m_workName, m_copied, m_mode)) {
        m_diskFull = OutputPlacement::isFullError(error);
        m_copied.clear();
        fail(folderFailure(error));
        return false;
    }
    m_placement = placement;
    m_outcome.sizeBefore = m_copied.size();
    return true;
}

QStringList FileReduction::optimiserArguments() const
{
    return {QString::fromLatin1(m_workName)};
}

FileReduction::AfterEngine FileReduction::takeEngineAnswer(const EngineAnswer& answer, bool optimiserAvailable)
{
    if (m_stage != Stage::Copied)
        return AfterEngine::Finish;
    using How = EngineAnswer::How;
    switch (answer.how) {
    case How::Smaller:
        break;
    case How::Unchanged:
        setMethod(QStringLiteral("unchanged"));
        return AfterEngine::Finish;
    case How::Animated:
        setMethod(answer.method.isEmpty() ? QStringLiteral("unchanged (animated)")
                                          : QStringLiteral("unchanged (animated: %1)").arg(answer.method));
        return AfterEngine::Finish;
    case How::Refused:
        // The engine never covers fewer files than the optimiser alone.
        if (optimiserAvailable) {
            m_engineRefusal = answer.detail;
            return AfterEngine::RunOptimiser;
        }
        fail(ReductionFailure::UnreadablePng, 0, answer.detail);
        return AfterEngine::Finish;
    case How::ChunksLost:
        fail(ReductionFailure::ChunksLost);
        return AfterEngine::Finish;
    case How::OutOfMemory:
        fail(ReductionFailure::EngineOutOfMemory, 0, answer.detail);
        return AfterEngine::Finish;
    case How::TimedOut:
        fail(ReductionFailure::EngineTimedOut, 0, answer.detail);
        return AfterEngine::Finish;
    case How::Crashed:
        fail(ReductionFailure::EngineCrashed, answer.signal, answer.detail);
        return AfterEngine::Finish;
    case How::Stopped:
        fail(ReductionFailure::Interrupted);
        return AfterEngine::Finish;
    case How::Missing:
        fail(ReductionFailure::EngineMissing);
        return AfterEngine::Finish;
    case How::CouldNotStart:
        fail(ReductionFailure::EngineCouldNotStart);
        return AfterEngine::Finish;
    case How::NoDescriptors:
        fail(ReductionFailure::TooManyOpenFiles);
        return AfterEngine::Finish;
    }
    setMethod(answer.method);
    // The work folder is private, so the copy may simply make way for the result.
    m_placement->removeWorkFiles(m_workName);
    if (const int error = m_placement->writeWorkFile(m_workName, answer.bytes, m_mode))
        fail(folderFailure(error));
    return AfterEngine::Finish;
}

void FileReduction::finish(const ToolEnd& end)
{
    if (m_stage != Stage::Copied)
        return;
    if (m_outcome.failed()) {
        endUnreduced();
        return;
    }
    if (!end.succeeded()) {
        failOptimiser(end);
        endUnreduced();
        return;
    }
    QByteArray result;
    if (const int error = m_placement->takeWorkFile(m_workName, m_mode, result)) {
        if (m_placement->isGone())
            fail(ReductionFailure::OutputFolderMissing);
        else if (error == ENOENT || error == EINVAL)
            fail(ReductionFailure::NoOutputLeft);
        else if (error == EMFILE || error == ENFILE)
            fail(ReductionFailure::TooManyOpenFiles);
        else
            fail(ReductionFailure::NotVerified);
        endUnreduced();
        return;
    }
    // Lossless means the same pixels: a result that shows anything else is not kept. A
    // copy the optimiser left as it was needs no decoding.
    if (result != m_copied) {
        check(result);
        if (m_outcome.failed()) {
            endUnreduced();
            return;
        }
    }
    if (const int error = placeOutput()) {
        m_placingFailed = true;
        fail(m_placement->isGone() ? ReductionFailure::OutputFolderMissing : folderFailure(error));
        endUnreduced();
        return;
    }
    m_outcome.sizeAfter = result.size();
    m_placement->removeWorkFiles(m_workName);
    release();
}

void FileReduction::failOptimiser(const ToolEnd& end)
{
    // An optimiser whose folder was removed as it ran could not open its file: the removal
    // is the cause, not the optimiser.
    if (m_placement->isGone()) {
        fail(ReductionFailure::OutputFolderMissing);
        return;
    }
    // What the optimiser stumbled on is said as what is wrong with the file: a file libpng
    // cannot read is no PNG to reduce, whatever the optimiser's words for it.
    if (end.how == ToolEnd::How::Exited) {
        const std::string why = Check::whyUnreadable(byteSpan(m_copied));
        if (!why.empty()) {
            fail(ReductionFailure::UnreadablePng, 0, QString::fromStdString(why));
            return;
        }
    }
    // A limit that ended it says why better than how it ended.
    if (end.limitPassed != ToolEnd::Limit::None) {
        fail(end.limitPassed == ToolEnd::Limit::Time ? ReductionFailure::OptimiserTimedOut
                                                     : ReductionFailure::OptimiserOutOfMemory,
            0, end.limit);
        return;
    }
    // An optimiser that found no room for its file says so in its own words. It needs
    // room for a new file beside the copy, and leaves none of it behind when it fails.
    const qint64 room = m_placement->availableBytes();
    if (m_placement->isFull() || (end.how == ToolEnd::How::Exited && room >= 0 && room < m_copied.size()))
        fail(ReductionFailure::OutputFolderFull);
    // The fault the engine named says more than the optimiser's refusal of the same file.
    else if (!m_engineRefusal.isEmpty() && end.how == ToolEnd::How::Exited)
        fail(ReductionFailure::UnreadablePng, 0, m_engineRefusal);
    else
        fail(optimiserFailure(end.how), end.code, end.lastErrorLine);
}

// The result must show exactly the copied pixels, as libpng reads both. A result that
// cannot be read shows none of them, so it differs; a source that cannot be read (another
// format under a .png name, a damaged or huge image) is no PNG that anyone can vouch for.
void FileReduction::check(const QByteArray& result)
{
    std::string reason;
    Check::Verdict verdict = Check::Verdict::Same;
    try {
        verdict = Check::compare(byteSpan(m_copied), byteSpan(result), &reason);
    } catch (const std::bad_alloc&) {
        fail(ReductionFailure::NotVerified);
        return;
    }
    switch (verdict) {
    case Check::Verdict::Same:
        return;
    case Check::Verdict::Differ:
    case Check::Verdict::OutputUnreadable:
        fail(ReductionFailure::PixelsDiffer);
        return;
    case Check::Verdict::SourceUnreadable:
        fail(ReductionFailure::UnreadablePng, 0, QString::fromStdString(reason));
        return;
    case Check::Verdict::SourceTooLarge:
        fail(ReductionFailure::ImageTooLarge, 0, QString::fromStdString(reason));
        return;
    }
}

void FileReduction::keepRecord(const QString& level, bool overwrite)
{
    m_record = Provenance::forSource(m_outcome.source, m_relativeOutput, level);
    m_overwrite = overwrite;
}

// The window's output takes its name whatever has it; the batch's only where its record
// lets it, and a name it may not take fails the file for that reason.
int FileReduction::placeOutput()
{
    if (!m_record)
        return m_placement->place(m_workName, m_relativeOutput);
    m_record->hash = Provenance::hashOf(m_copied);
    if (m_keepSourceTime) {
        if (const int error = m_placement->setWorkFileTime(
                m_workName, m_record->stamp.modifiedSeconds, m_record->stamp.modifiedNanoseconds))
            return error;
    }
    NameClaim claim = NameClaim::Free;
    std::optional<Provenance> found;
    const int error = m_placement->placeRecorded(m_workName, m_relativeOutput, *m_record, m_overwrite, claim, found);
    if (error == EEXIST && claim == NameClaim::OtherSource)
        fail(ReductionFailure::SameOutputName, 0, found->source);
    else if (error == EEXIST && claim == NameClaim::Unrecorded)
        fail(ReductionFailure::OutputExists);
    return error;
}

void FileReduction::refuse(ReductionFailure failure, const QString& detail)
{
    if (m_stage != Stage::Ready)
        return;
    fail(failure, 0, detail);
    m_stage = Stage::Ended;
}

void FileReduction::abandon(ReductionFailure reason)
{
    if (m_stage != Stage::Copied)
        return;
    fail(reason);
    endUnreduced();
}

// The private files go; the output name is left alone, or takes the plain copy where it may.
void FileReduction::endUnreduced()
{
    if (sourceChanged() || m_sourceChangedDuringCopy) {
        ReductionOutcome changed;
        changed.source = m_outcome.source;
        changed.output = m_outcome.output;
        changed.sizeBefore = m_outcome.sizeBefore;
        changed.failure = ReductionFailure::SourceChanged;
        m_outcome = changed;
    }
    // Where the output could not go, nor can its plain copy; and a folder that has gone
    // takes nothing. Only a sound PNG that the tool could not reduce leaves its copy.
    if (m_plainCopyOnFailure && !m_placingFailed && !m_placement->isGone()
        && plainCopyStays(m_outcome.failure, byteSpan(m_copied))) {
        const QByteArray name = m_workName + QByteArrayLiteral(".copy");
        m_plainCopyKept = m_placement->writeWorkFile(name, m_copied, m_mode) == 0
            && m_placement->place(name, m_relativeOutput) == 0;
    }
    m_placement->removeWorkFiles(m_workName);
    release();
}

// The file is done: its work folder may go as soon as the run lets go of it.
void FileReduction::release()
{
    m_stage = Stage::Ended;
    m_placement.reset();
    m_copied.clear();
}

bool FileReduction::sourceChanged() const
{
    if (!m_sourceStamp)
        return false;
    const std::optional<FileStamp> now = FileStamp::ofPath(m_outcome.source);
    return !now || !now->sameModified(*m_sourceStamp);
}

void FileReduction::fail(ReductionFailure failure, int code, const QString& detail)
{
    if (m_outcome.failed())
        return;
    m_outcome.failure = failure;
    m_outcome.failureCode = code;
    m_outcome.failureDetail = detail;
}

} // namespace Core
