// The single-file Linux launcher links static libraries built here against
// glibc 2.36, which name three functions in versions newer than glibc 2.34:
// Debian's static C++ runtime calls arc4random (new in 2.36) for
// std::random_device, and Qt calls hypot and hypotf, whose current versions
// date from 2.35. The definitions below take their place, so that the program
// runs on glibc 2.34 (Ubuntu 22.04, RHEL 9): the linker takes a program's own
// arc4random before the C library's. No C or C++ header declares these here,
// so that the declarations below are the only ones.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {

std::uint32_t arc4random() noexcept {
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

// The first versions of hypot and hypotf, which every glibc on x86-64 has;
// the program's calls reach these through the linker's --wrap (a definition
// named hypot would also take the versioned references below).
double dunmarr_hypot_2_2_5(double, double);
float dunmarr_hypotf_2_2_5(float, float);
__asm__(".symver dunmarr_hypot_2_2_5, hypot@GLIBC_2.2.5");
__asm__(".symver dunmarr_hypotf_2_2_5, hypotf@GLIBC_2.2.5");
double __wrap_hypot(double x, double y) noexcept { return dunmarr_hypot_2_2_5(x, y); }
float __wrap_hypotf(float x, float y) noexcept { return dunmarr_hypotf_2_2_5(x, y); }

}  // extern "C"
