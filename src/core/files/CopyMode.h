#pragma once

namespace Core {

// The mode of a copy the program makes for the user, as a plain copy command makes it: the
// source's permission bits filtered by the file-creation mask, and always readable and
// writable by its owner, so a read-only source still gives a copy the optimiser can
// replace. Special bits are dropped.
unsigned copyMode(unsigned sourceMode);

} // namespace Core
