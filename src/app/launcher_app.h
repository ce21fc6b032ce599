// The program: start-up, the window's event loop, and the end.
#pragma once

namespace dunmarr::app {

// Runs the launcher; returns the process exit status.
int run_launcher(int argc, char** argv);

}  // namespace dunmarr::app
