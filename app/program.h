#pragma once

// The tarvex program from its command line to its exit status: the application object, the
// start-up hooks, and the splash window, whose timer loads the main window. argc and argv
// must outlive the call (the application object keeps them).
namespace program {
int Run(int& argc, char* argv[]);

// Lets the skin ask whether the splash window is up and take it down: the hooks Run sets
// before the splash opens.
void SetSplashHooks();
} // namespace program
