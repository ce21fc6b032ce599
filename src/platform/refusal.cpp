// The error category of what the folder operations refuse, the same on every system.
#include <string>
#include <system_error>

#include "platform/refusal.h"

namespace dunmarr::platform {

namespace {

class RefusalCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "refusal"; }
    std::string message(int value) const override {
        // Without a default label the compiler can warn of an enumerator that has no text; a value
        // outside the enum, such as 0, ends at "refused".
        switch (static_cast<Refusal>(value)) {
            case Refusal::Link:
                return "is a symbolic link, which the launcher does not follow";
            case Refusal::NotRegular:
                return "is not a regular file";
            case Refusal::FolderInTheWay:
                return "a folder of that name is in the way";
            case Refusal::FileInTheWay:
                return "a file of that name is in the way of a folder";
        }
        return "refused";
    }
};

}  // namespace

const std::error_category& refusal_category() {
    // Categories compare by address, so every code must refer to this single object, built on
    // first use.
    static const RefusalCategory category;
    return category;
}

// Called when a Refusal is converted to std::error_code. Link gives value 1; a 0 would test as no
// error.
std::error_code make_error_code(Refusal refusal) {
    return {static_cast<int>(refusal), refusal_category()};
}

}  // namespace dunmarr::platform
