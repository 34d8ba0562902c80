#pragma once

namespace Core {
class Platform;
} // namespace Core

namespace Cli {

class CommandLine;

// tamberlow --batch: reduces the files and folders of the command line without a window,
// prints the report and answers the exit status: 0 when every file was reduced (or, with
// --failures-exit-zero, when only files failed), 1 when any was not or a failure stopped
// the run, 2 when the command cannot be carried out as given, 128 and the signal's number
// when a signal stopped it. Needs a QCoreApplication and its event loop, and no display.
int runBatchMode(const CommandLine& commandLine, Core::Platform& platform);

} // namespace Cli
