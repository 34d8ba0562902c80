#pragma once

namespace Core {
class Platform;
} // namespace Core

namespace Cli {

class CommandLine;

// tamberlow --batch: reduces the files and folders of the command line without a window,
// prints the report and answers the exit status: 0 when every file was reduced, 1 when
// any was not, 2 when the command cannot be carried out as given. Needs a
// QCoreApplication and its event loop, and no display.
int runBatchMode(const CommandLine& commandLine, Core::Platform& platform);

} // namespace Cli
