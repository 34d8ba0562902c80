/*
 * Turns a reduction failure into words for people and into a fixed code for machines. reasonText
 * builds a short phrase, filling in the exit code, the signal number or the detail text where a
 * failure carries one. reasonCode gives a lower-case identifier with underscores and never
 * includes those values. Both give an empty string for None and for any value their switch does
 * not name.
 */
#include "core/ReductionOutcome.h"

#include <cstring>

namespace Core {

namespace {

// "signal 11, SIGSEGV", or the number alone where the system has no names.
QString signalText(int signal)
{
    // The number always comes first, so a name from the system only adds to it, and a signal with
    // no name keeps the number alone.
    QString text = QStringLiteral("signal %1").arg(signal);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    if (const char* name = ::sigabbrev_np(signal))
        text += QStringLiteral(", SIG") + QLatin1String(name);
#endif
    return text;
}

} // namespace

// code and detail are read only by the failures that use them: code for the optimiser's crash and
// failure and the engine's crash; detail for the optimiser's failure, an unreadable PNG, the
// engine's crash, time-out and memory limit, and a shared output name.
QString reasonText(ReductionFailure failure, int code, const QString& detail)
{
    switch (failure) {
    case ReductionFailure::None:
        // None is no failure, so there are no words to show.
        return {};
    case ReductionFailure::NotFound:
        return QStringLiteral("not found");
    case ReductionFailure::IsFolder:
        return QStringLiteral("is a folder");
    case ReductionFailure::NotRegularFile:
        return QStringLiteral("is not a regular file");
    // This is the source's own path; a copy path that is too long has its own failure.
    case ReductionFailure::PathTooLong:
        return QStringLiteral("its path is too long");
    case ReductionFailure::NameNotUtf8:
        return QStringLiteral("its name is not valid UTF-8 and cannot be opened");
    case ReductionFailure::CannotRead:
        return QStringLiteral("cannot be read (permission denied)");
    case ReductionFailure::WouldReplaceSource:
        return QStringLiteral("skipped, its copy would replace a listed file");
    case ReductionFailure::OutputFolderMissing:
        return QStringLiteral("the output folder does not exist");
    case ReductionFailure::OutputFolderUnwritable:
        return QStringLiteral("the output folder cannot be written");
    case ReductionFailure::OutputFolderFull:
        return QStringLiteral("the output folder's disk is full");
    case ReductionFailure::FolderInCopysPlace:
        return QStringLiteral("a folder has its copy's name");
    case ReductionFailure::CopyPathTooLong:
        return QStringLiteral("its copy's path is too long");
    case ReductionFailure::CopyFailed:
        return QStringLiteral("could not be copied");
    case ReductionFailure::OptimiserMissing:
        return QStringLiteral("the optimiser was not found");
    case ReductionFailure::OptimiserCouldNotStart:
        return QStringLiteral("the optimiser could not be started");
    case ReductionFailure::OptimiserCrashed:
        // Here the code is the signal number, shown bare, unlike the engine's crash, which adds
        // the signal's name where the system has one.
        return QStringLiteral("the optimiser crashed (signal %1)").arg(code);
    case ReductionFailure::OptimiserFailed: {
        // Exit code 3 with the detail "bad header" gives "the optimiser failed (exit code 3): bad
        // header"; with no detail the colon is left out.
        QString text = QStringLiteral("the optimiser failed (exit code %1)").arg(code);
        if (!detail.isEmpty())
            text += QStringLiteral(": ") + detail;
        return text;
    }
    case ReductionFailure::OptimiserDidNotRun:
        return QStringLiteral("the optimiser did not run");
    case ReductionFailure::NoOutputLeft:
        return QStringLiteral("the optimiser left no file");
    case ReductionFailure::PixelsDiffer:
        return QStringLiteral("the optimised copy's pixels differ from the original");
    case ReductionFailure::NotVerified:
        return QStringLiteral("could not be verified");
    case ReductionFailure::UnreadablePng:
        // As with the optimiser's failure, the colon and detail appear only when the detail is not
        // empty.
        return detail.isEmpty() ? QStringLiteral("could not be read as a PNG")
                                : QStringLiteral("could not be read as a PNG: ") + detail;
    case ReductionFailure::ChunksLost:
        return QStringLiteral("the optimised copy lacks a chunk of the original");
    case ReductionFailure::EngineMissing:
        return QStringLiteral("the engine's worker program was not found");
    case ReductionFailure::EngineCouldNotStart:
        return QStringLiteral("the engine's worker program could not be started");
    case ReductionFailure::EngineCrashed:
        // A positive code is a signal and wins over any detail; with a code of 0 or less, the
        // detail, when given, goes in the brackets instead.
        if (code > 0)
            return QStringLiteral("the engine crashed (%1)").arg(signalText(code));
        return detail.isEmpty() ? QStringLiteral("the engine crashed")
                                : QStringLiteral("the engine crashed (%1)").arg(detail);
    case ReductionFailure::EngineTimedOut:
        // The detail is put in as given, with no unit added: "30 s" gives "...time limit of 30 s",
        // and an empty detail leaves the sentence ending after "of".
        return QStringLiteral("the engine took longer than its time limit of %1").arg(detail);
    case ReductionFailure::EngineOutOfMemory:
        // As with the time limit, the limit's text comes only from the detail.
        return QStringLiteral("the engine ran out of memory (limit %1)").arg(detail);
    case ReductionFailure::SourceChanged:
        return QStringLiteral("the source changed while it was being reduced");
    case ReductionFailure::TooManyOpenFiles:
        return QStringLiteral("too many open files");
    case ReductionFailure::SameOutputName:
        // The detail follows the colon as given; an empty one leaves the text ending in ": ".
        return QStringLiteral("another input has the same output name: ") + detail;
    case ReductionFailure::OutputExists:
        return QStringLiteral("a file with no record of its source has its output name (--overwrite replaces it)");
    case ReductionFailure::IsOutput:
        return QStringLiteral("skipped, it is one of this program's outputs");
    case ReductionFailure::NameHoldsNul:
        return QStringLiteral("the name holds a NUL byte, which no file name can");
    case ReductionFailure::FolderUnreadable:
        return QStringLiteral("the folder cannot be read; its files are left out");
    case ReductionFailure::FolderPathTooLong:
        return QStringLiteral("the folder's path is too long; its files are left out");
    case ReductionFailure::Interrupted:
        return QStringLiteral("not done: the run was stopped");
    }
    // Reached only for a value that no case names, which then gets no words.
    return {};
}

// Codes stay the same whatever code or detail a failure carries. Most follow the enumerator's name
// in lower case with underscores, but a few differ, such as no_output and folder_in_copy_place.
QString reasonCode(ReductionFailure failure)
{
    switch (failure) {
    case ReductionFailure::None:
        return {};
    case ReductionFailure::NotFound:
        return QStringLiteral("not_found");
    case ReductionFailure::IsFolder:
        return QStringLiteral("is_folder");
    case ReductionFailure::NotRegularFile:
        return QStringLiteral("not_regular_file");
    case ReductionFailure::PathTooLong:
        return QStringLiteral("path_too_long");
    case ReductionFailure::NameNotUtf8:
        return QStringLiteral("name_not_utf8");
    case ReductionFailure::CannotRead:
        return QStringLiteral("cannot_read");
    case ReductionFailure::WouldReplaceSource:
        return QStringLiteral("would_replace_source");
    case ReductionFailure::OutputFolderMissing:
        return QStringLiteral("output_folder_missing");
    case ReductionFailure::OutputFolderUnwritable:
        return QStringLiteral("output_folder_unwritable");
    case ReductionFailure::OutputFolderFull:
        return QStringLiteral("output_folder_full");
    case ReductionFailure::FolderInCopysPlace:
        // The enumerator's possessive is dropped in the code.
        return QStringLiteral("folder_in_copy_place");
    case ReductionFailure::CopyPathTooLong:
        return QStringLiteral("copy_path_too_long");
    case ReductionFailure::CopyFailed:
        return QStringLiteral("copy_failed");
    case ReductionFailure::OptimiserMissing:
        return QStringLiteral("optimiser_missing");
    case ReductionFailure::OptimiserCouldNotStart:
        return QStringLiteral("optimiser_could_not_start");
    case ReductionFailure::OptimiserCrashed:
        return QStringLiteral("optimiser_crashed");
    case ReductionFailure::OptimiserFailed:
        return QStringLiteral("optimiser_failed");
    case ReductionFailure::OptimiserDidNotRun:
        return QStringLiteral("optimiser_did_not_run");
    case ReductionFailure::NoOutputLeft:
        // Shorter than the enumerator's name: the trailing "left" is not part of the code.
        return QStringLiteral("no_output");
    case ReductionFailure::PixelsDiffer:
        return QStringLiteral("pixels_differ");
    case ReductionFailure::NotVerified:
        return QStringLiteral("not_verified");
    case ReductionFailure::UnreadablePng:
        return QStringLiteral("unreadable_png");
    case ReductionFailure::ChunksLost:
        return QStringLiteral("chunks_lost");
    case ReductionFailure::EngineMissing:
        return QStringLiteral("engine_missing");
    case ReductionFailure::EngineCouldNotStart:
        return QStringLiteral("engine_could_not_start");
    case ReductionFailure::EngineCrashed:
        return QStringLiteral("engine_crashed");
    case ReductionFailure::EngineTimedOut:
        return QStringLiteral("engine_timed_out");
    case ReductionFailure::EngineOutOfMemory:
        return QStringLiteral("engine_out_of_memory");
    case ReductionFailure::SourceChanged:
        return QStringLiteral("source_changed");
    case ReductionFailure::TooManyOpenFiles:
        return QStringLiteral("too_many_open_files");
    case ReductionFailure::SameOutputName:
        return QStringLiteral("same_output_name");
    case ReductionFailure::OutputExists:
        return QStringLiteral("output_exists");
    case ReductionFailure::IsOutput:
        return QStringLiteral("is_output");
    case ReductionFailure::NameHoldsNul:
        return QStringLiteral("name_holds_nul");
    case ReductionFailure::FolderUnreadable:
        return QStringLiteral("folder_unreadable");
    case ReductionFailure::FolderPathTooLong:
        return QStringLiteral("folder_path_too_long");
    case ReductionFailure::Interrupted:
        return QStringLiteral("interrupted");
    }
    // As in reasonText, a value the switch does not name gives an empty code.
    return {};
}

} // namespace Core
