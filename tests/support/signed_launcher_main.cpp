// The launcher as a build that trusts the tests' own publisher key
// (DUNMARR_TEST_TRUSTED_KEY) makes it: the program the self-update's
// end-to-end tests replace.
#include <string_view>

#include "app/launcher_app.h"

int main(int argc, char** argv) {
    static constexpr std::string_view keys[] = {DUNMARR_TEST_TRUSTED_KEY};
    return dunmarr::app::run_launcher(argc, argv, keys);
}
