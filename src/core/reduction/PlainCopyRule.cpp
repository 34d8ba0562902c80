#include "core/reduction/PlainCopyRule.h"

#include "check/ExactCheck.h"

namespace Core {

namespace {

// The failures that say nothing against the file: the optimiser or the engine gave no
// result. A result that failed its check is a warning about the file as much as the tool.
bool toolFellShort(ReductionFailure failure)
{
    switch (failure) {
    case ReductionFailure::OptimiserMissing:
    case ReductionFailure::OptimiserCouldNotStart:
    case ReductionFailure::OptimiserCrashed:
    case ReductionFailure::OptimiserFailed:
    case ReductionFailure::OptimiserDidNotRun:
    case ReductionFailure::OptimiserTimedOut:
    case ReductionFailure::OptimiserOutOfMemory:
    case ReductionFailure::NoOutputLeft:
    case ReductionFailure::EngineMissing:
    case ReductionFailure::EngineCouldNotStart:
    case ReductionFailure::EngineCrashed:
    case ReductionFailure::EngineTimedOut:
    case ReductionFailure::EngineOutOfMemory:
    case ReductionFailure::Interrupted:
        return true;
    default:
        return false;
    }
}

} // namespace

bool plainCopyStays(ReductionFailure failure, std::span<const uint8_t> copied)
{
    // The tool's word comes first: it costs nothing, where reading the image does.
    return toolFellShort(failure) && !copied.empty() && Check::whyUnreadable(copied).empty();
}

} // namespace Core
