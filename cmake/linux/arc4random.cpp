// The single-file Linux launcher links Debian's static C++ runtime, whose
// std::random_device calls arc4random: a function glibc has only since 2.36.
// This one, on getrandom (glibc 2.25), keeps the program running on glibc
// 2.34 (Ubuntu 22.04, RHEL 9); the linker takes it before the C library's.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" std::uint32_t arc4random() noexcept {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR)
            std::abort();  // no entropy: glibc's own arc4random ends the program too
    }
    return value;
}
