// Numbers as the window shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dunmarr {

// "512 B", "1.0 KB", "148.2 MB", …, up to "TB"; each step is 1024.
std::string format_size(std::uint64_t bytes);

// format_size of the rate (negative counts as 0) followed by "/s": "4.2 MB/s".
std::string format_speed(double bytes_per_second);

// A rough time estimate: "~5 s" … "~55 s" in steps of 5 s, then "~1 min" …
// "~59 min", then "~1 h 0 min", always rounded up.
std::string format_eta(std::chrono::duration<double> duration);

}  // namespace dunmarr
