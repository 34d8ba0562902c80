/*
 * Gives each ReductionFailure its script code, its user text and the party at fault, in one table
 * whose row index is the failure's value. failureKind() looks a failure up by that index alone. A
 * compile-time check rejects any build where a row is out of place or the table does not end at
 * Interrupted.
 */
#pragma once

#include "core/reduction/ReductionOutcome.h"

#include <array>
#include <cstddef>

namespace Core {

// One kind of failure: the stable name scripts branch on, the words the user reads (with
// %1 where reasonText() puts the code or the detail) and whose failure it is. The
// README's table of reason codes is checked against these rows.
struct FailureKind
{
    // The failure this row describes; its value must equal the row's index.
    ReductionFailure failure;
    // Empty only for None; every other row has a lower-case name with underscores.
    const char* code;
    // For the failures that take one, %1 is filled with a signal, an exit code, a limit or a
    // detail; the rest are used as they stand.
    const char* text;
    // Sorts failures by cause: the source, the copy, the optimiser, the check, the engine, the
    // system or the batch.
    FailureOwner owner;
};

// One row for each kind, in the order of ReductionFailure.
inline constexpr std::array kFailureKinds {
    FailureKind {ReductionFailure::None, "", "", FailureOwner::None},
    FailureKind {ReductionFailure::NotFound, "not_found", "not found", FailureOwner::Source},
    FailureKind {ReductionFailure::IsFolder, "is_folder", "is a folder", FailureOwner::Source},
    FailureKind {ReductionFailure::NotRegularFile, "not_regular_file", "is not a regular file", FailureOwner::Source},
    FailureKind {ReductionFailure::PathTooLong, "path_too_long", "its path is too long", FailureOwner::Source},
    FailureKind {ReductionFailure::NameNotUtf8, "name_not_utf8", "its name is not valid UTF-8 and cannot be opened",
        FailureOwner::Source},
    FailureKind {
        ReductionFailure::CannotRead, "cannot_read", "cannot be read (permission denied)", FailureOwner::Source},
    FailureKind {ReductionFailure::WouldReplaceSource, "would_replace_source",
        "skipped, its copy would replace a listed file", FailureOwner::Copy},
    FailureKind {ReductionFailure::OutputFolderMissing, "output_folder_missing", "the output folder does not exist",
        FailureOwner::Copy},
    FailureKind {ReductionFailure::OutputFolderUnwritable, "output_folder_unwritable",
        "the output folder cannot be written", FailureOwner::Copy},
    FailureKind {ReductionFailure::OutputFolderFull, "output_folder_full", "the output folder's disk is full",
        FailureOwner::Copy},
    FailureKind {ReductionFailure::FolderInCopysPlace, "folder_in_copy_place", "a folder has its copy's name",
        FailureOwner::Copy},
    FailureKind {
        ReductionFailure::CopyPathTooLong, "copy_path_too_long", "its copy's path is too long", FailureOwner::Copy},
    FailureKind {ReductionFailure::CopyFailed, "copy_failed", "could not be copied", FailureOwner::Copy},
    FailureKind {ReductionFailure::OptimiserMissing, "optimiser_missing", "the optimiser was not found",
        FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserCouldNotStart, "optimiser_could_not_start",
        "the optimiser could not be started", FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserCrashed, "optimiser_crashed", "the optimiser crashed (signal %1)",
        FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserFailed, "optimiser_failed", "the optimiser failed (exit code %1)",
        FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserDidNotRun, "optimiser_did_not_run", "the optimiser did not run",
        FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserTimedOut, "optimiser_timed_out",
        "the optimiser took longer than its time limit of %1", FailureOwner::Optimiser},
    FailureKind {ReductionFailure::OptimiserOutOfMemory, "optimiser_out_of_memory",
        "the optimiser ran out of memory (limit %1)", FailureOwner::Optimiser},
    FailureKind {ReductionFailure::NoOutputLeft, "no_output", "the optimiser left no file", FailureOwner::Check},
    FailureKind {ReductionFailure::PixelsDiffer, "pixels_differ",
        "the optimised copy's pixels differ from the original", FailureOwner::Check},
    FailureKind {ReductionFailure::NotVerified, "not_verified", "could not be verified", FailureOwner::Check},
    FailureKind {ReductionFailure::UnreadablePng, "unreadable_png", "could not be read as a PNG", FailureOwner::Check},
    FailureKind {ReductionFailure::ImageTooLarge, "image_too_large", "the image is too large: %1", FailureOwner::Check},
    FailureKind {ReductionFailure::ChunksLost, "chunks_lost", "the optimised copy lacks a chunk of the original",
        FailureOwner::Engine},
    FailureKind {ReductionFailure::EngineMissing, "engine_missing", "the engine's worker program was not found",
        FailureOwner::Engine},
    FailureKind {ReductionFailure::EngineCouldNotStart, "engine_could_not_start",
        "the engine's worker program could not be started", FailureOwner::Engine},
    FailureKind {ReductionFailure::EngineCrashed, "engine_crashed", "the engine crashed", FailureOwner::Engine},
    FailureKind {ReductionFailure::EngineTimedOut, "engine_timed_out",
        "the engine took longer than its time limit of %1", FailureOwner::Engine},
    FailureKind {ReductionFailure::EngineOutOfMemory, "engine_out_of_memory", "the engine ran out of memory (limit %1)",
        FailureOwner::Engine},
    FailureKind {ReductionFailure::SourceChanged, "source_changed", "the source changed while it was being reduced",
        FailureOwner::Source},
    FailureKind {
        ReductionFailure::TooManyOpenFiles, "too_many_open_files", "too many open files", FailureOwner::System},
    FailureKind {ReductionFailure::SameOutputName, "same_output_name", "another input has the same output name: %1",
        FailureOwner::Batch},
    FailureKind {ReductionFailure::OutputExists, "output_exists",
        "a file with no record of its source has its output name (--overwrite replaces it)", FailureOwner::Batch},
    FailureKind {
        ReductionFailure::IsOutput, "is_output", "skipped, it is one of this program's outputs", FailureOwner::Batch},
    FailureKind {ReductionFailure::NameHoldsNul, "name_holds_nul", "the name holds a NUL byte, which no file name can",
        FailureOwner::Batch},
    FailureKind {ReductionFailure::FolderUnreadable, "folder_unreadable",
        "the folder cannot be read; its files are left out", FailureOwner::Batch},
    FailureKind {ReductionFailure::FolderPathTooLong, "folder_path_too_long",
        "the folder's path is too long; its files are left out", FailureOwner::Batch},
    FailureKind {ReductionFailure::Interrupted, "interrupted", "not done: the run was stopped", FailureOwner::Batch},
};

// Looks the row up directly, with no search; this is right only because failureKindsInOrder()
// holds. For example, NotFound sits in row 1, so its value is 1 and the result is the row with
// code "not_found". The argument must be a value that has a row.
constexpr const FailureKind& failureKind(ReductionFailure failure)
{
    return kFailureKinds[static_cast<std::size_t>(failure)];
}

// Checked at compile time by the static_assert below, so a wrong table never builds.
constexpr bool failureKindsInOrder()
{
    for (std::size_t k = 0; k < kFailureKinds.size(); ++k) {
        // A row whose failure value differs from its index breaks the lookup. Swapping the
        // NotFound and IsFolder rows, for instance, puts value 2 in row 1 and fails here.
        if (static_cast<std::size_t>(kFailureKinds[k].failure) != k)
            return false;
    }
    // The loop alone passes a table cut short, since every row left is still in place. Requiring
    // Interrupted last ties the length to that enumerator: with these 41 rows, Interrupted must
    // have the value 40.
    return kFailureKinds.back().failure == ReductionFailure::Interrupted;
}
// A new ReductionFailure needs its row here, in the same position as in the enum, or this
// assertion fails.
static_assert(failureKindsInOrder(), "kFailureKinds needs one row for each ReductionFailure, in its order");

} // namespace Core
