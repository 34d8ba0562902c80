#pragma once

// Starts the program: the application object, the main window and its start-up
// sequence, then the event loop. Returns the process exit code.
int runTamberlow(int argc, char** argv);
