#pragma once

#include "core/reduction/ReductionOutcome.h"

#include <cstdint>
#include <span>

namespace Core {

// Whether a file that was not reduced may leave its plain copy at its output name, where
// the caller asks for one (the window does). Only an exact copy of a sound PNG may stand
// there: the optimiser or the engine gave no result (it is missing, could not start,
// crashed, failed, left no file, ran out of time or memory, or the run stopped it) and
// libpng reads the bytes copied through to their end. A file that is no PNG or is cut
// short, a result that failed its check and a source that changed meanwhile leave nothing.
bool plainCopyStays(ReductionFailure failure, std::span<const uint8_t> copied);

} // namespace Core
