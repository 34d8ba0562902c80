#pragma once

#include <QString>

namespace Core {

// Why a file was not reduced. The front ends turn a kind into words with reasonText(),
// and the batch's JSON report names it with reasonCode(). Each kind has its row in
// kFailureKinds (FailureKinds.h), in this order.
enum class ReductionFailure {
    None,
    // The source.
    NotFound,
    IsFolder,
    NotRegularFile,
    PathTooLong,
    NameNotUtf8,
    CannotRead,
    // The copy.
    WouldReplaceSource,
    OutputFolderMissing,
    OutputFolderUnwritable,
    OutputFolderFull,
    FolderInCopysPlace,
    CopyPathTooLong,
    CopyFailed,
    // The optimiser.
    OptimiserMissing,
    OptimiserCouldNotStart,
    OptimiserCrashed,
    OptimiserFailed,
    OptimiserDidNotRun,
    // It passed its time limit and was killed, or ran out of the memory it may take
    // (detail: the limit).
    OptimiserTimedOut,
    OptimiserOutOfMemory,
    // The check of what it left.
    NoOutputLeft,
    PixelsDiffer,
    NotVerified,
    // The source is no PNG that libpng or the engine can read (the detail says why).
    UnreadablePng,
    // The source has more pixels than the program takes (the detail: its size and the
    // limit); a header that claims so is refused before anything works on it.
    ImageTooLarge,
    // The PNG engine's result lacks an ancillary chunk of the source.
    ChunksLost,
    // The engine's worker: its program is missing or could not be started; it crashed
    // (code: the signal, or detail: how it ended otherwise); it passed its time or its
    // memory limit (detail: the limit).
    EngineMissing,
    EngineCouldNotStart,
    EngineCrashed,
    EngineTimedOut,
    EngineOutOfMemory,
    // The source was rewritten or removed between its copy and the end of its run.
    SourceChanged,
    // Every file this process may open was open.
    TooManyOpenFiles,
    // Chosen by the batch before any work, and for the first two again as the output is
    // placed: another input has the same output, or its output's record names another
    // source, named in the detail; a file with no record has the output's name; the input
    // is itself one of the batch's outputs; the name holds a NUL byte.
    SameOutputName,
    OutputExists,
    IsOutput,
    NameHoldsNul,
    // A folder the batch's walk had to leave out, with every file in it.
    FolderUnreadable,
    FolderPathTooLong,
    // The run was stopped before the file was done. Stays the last kind.
    Interrupted,
};

// Whose failure a kind is: the source's, its copy's, the optimiser's, the check's of what
// it left, the PNG engine's, the batch's choice, or the system's (no file may be opened).
enum class FailureOwner { None, Source, Copy, Optimiser, Check, Engine, Batch, System };

// The reason as the user reads it. code is the optimiser's exit code or signal and detail
// its last error line, for the kinds that name them.
QString reasonText(ReductionFailure failure, int code = 0, const QString& detail = {});
// A stable name for scripts: "not_found", "pixels_differ", ...; "" for None.
QString reasonCode(ReductionFailure failure);
FailureOwner failureOwner(ReductionFailure failure);

// What became of one file.
struct ReductionOutcome
{
    QString source;
    // Where the optimised copy is, or would have been.
    QString output;
    // The source's size; -1 when it could not be read.
    qint64 sizeBefore = -1;
    // The optimised copy's size; -1 when there is no optimised copy.
    qint64 sizeAfter = -1;
    // Why the file was not reduced, with the optimiser's exit code or signal and its last
    // error line where the kind names them.
    ReductionFailure failure = ReductionFailure::None;
    int failureCode = 0;
    QString failureDetail;
    // How the file was reduced: the layout, filters and compressor the PNG engine chose,
    // "unchanged" or "unchanged (animated)" when it kept the source's bytes, or the
    // optimiser's name; empty when nobody says.
    QString method;

    // Whether the file failed; a file skipped, planned or not yet run has not.
    bool failed() const { return failure != ReductionFailure::None; }
    // Empty when the file was reduced.
    QString reason() const { return reasonText(failure, failureCode, failureDetail); }
};

} // namespace Core
