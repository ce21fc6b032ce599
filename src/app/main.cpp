/*
 * Hands the process arguments to the launcher and returns its status.
 */
#include "app/launcher_app.h"

int main(int argc, char** argv) { return dunmarr::app::run_launcher(argc, argv); }
