#pragma once

#include <atomic>

namespace Worker {

// Answers the requests read from input on output, one at a time, until input ends (0), or
// until a request's time limit is reached (0 as well, once the best found is answered).
// Ends with kBrokenStreamExit when the stream breaks or carries no request, and with
// kOutOfMemoryExit when a request does not fit in memory.
int serve(int input, int output, const std::atomic<int>* idleProcessors);

} // namespace Worker
