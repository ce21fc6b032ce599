/*
 * Passes the command line and the build's keys to run_launcher.
 */
#include "app/launcher_app.h"
#include "core/base/build_settings.h"

int main(int argc, char** argv) {
    return dunmarr::app::run_launcher(argc, argv, dunmarr::build::kTrustedKeys);
}
