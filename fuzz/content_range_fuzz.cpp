// The Content-Range test: the first eight bytes are the offset, the rest the
// header value. An accepted value must start with "bytes " and name the offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/download/download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t offset = 0;
    if (size >= sizeof offset) {
        std::memcpy(&offset, data, sizeof offset);
        data += sizeof offset;
        size -= sizeof offset;
    }
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    if (!dunmarr::content_range_starts_at(value, offset)) return 0;
    if (!value.starts_with("bytes ")) std::abort();
    std::string_view start = value.substr(6, value.find('-') - 6);
    if (start.starts_with('+')) start.remove_prefix(1);
    while (start.size() > 1 && start.front() == '0') start.remove_prefix(1);
    if (start != std::to_string(offset)) std::abort();
    return 0;
}
