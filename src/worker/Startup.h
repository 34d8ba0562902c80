#pragma once

namespace Worker {

// The worker process: ends with its parent, keeps under its memory limit, and serves
// requests on its standard input and output until the parent closes them.
//
//     tamberlow-engine [--parent PID] [--memory-limit BYTES] [--idle-processors]
//
// --idle-processors: descriptor 3 holds the count of processors the batch leaves idle,
// shared with the batch, for a large file's later stages to take on.
int run(int argc, char** argv);

} // namespace Worker
