#pragma once

namespace App {

// Starts the program. Without arguments: the application object, the main window and its
// start-up sequence, then the event loop. With paths the window opens with them listed;
// with --batch the files are reduced without a window (see CommandLine). Returns the
// process exit code.
int runTamberlow(int argc, char** argv);

} // namespace App
