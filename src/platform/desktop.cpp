// The error of an opener that is not there, the same on every system.
#include <string>
#include <system_error>

#include "platform/desktop.h"

namespace dunmarr::platform {

namespace {

class OpenerCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "opener"; }
    std::string message(int) const override {
        return std::string(file_manager_name()) + " is not installed";
    }
};

}  // namespace

std::error_code no_opener_error() {
    static const OpenerCategory category;
    return {1, category};
}

}  // namespace dunmarr::platform
