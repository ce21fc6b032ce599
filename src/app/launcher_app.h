// The program: start-up, the window's event loop, and the end.
#pragma once

#include <span>
#include <string_view>

namespace dunmarr::app {

// Runs the launcher with the Ed25519 public keys it trusts (the build's,
// build::kTrustedKeys); returns the process exit status.
int run_launcher(int argc, char** argv, std::span<const std::string_view> trusted_keys);

}  // namespace dunmarr::app
