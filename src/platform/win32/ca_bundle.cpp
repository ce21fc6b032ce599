#include "platform/ca_bundle.h"

namespace dunmarr::platform {

// Schannel reads the system's certificate store.
std::optional<std::filesystem::path> system_ca_bundle() { return std::nullopt; }

}  // namespace dunmarr::platform
