// Small stand-ins for launcher executables, as publish-launcher reads them:
// a Linux ELF header with the embedded version text, and a Windows PE image
// whose one section holds a version resource.
#pragma once

#include <cstdint>
#include <string>

namespace dunmarr::test {

inline void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    if (bytes.size() < at + static_cast<std::size_t>(width))
        bytes.resize(at + static_cast<std::size_t>(width), '\0');
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// An x86-64 ELF header, some filler and `marker_text` (such as
// "dunmarr-launcher-version=0.2.0") with its NUL.
inline std::string fake_elf(const std::string& marker_text) {
    std::string bytes(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    bytes.resize(64, '\0');
    put_le(bytes, 18, 62, 2);  // EM_X86_64
    bytes += std::string(100, 'x') + marker_text + std::string(1, '\0') + "more";
    return bytes;
}

// A PE32+ image of the given machine whose version resource gives the
// product version a.b.c.d.
inline std::string fake_pe(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                           std::uint16_t machine = 0x8664) {
    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put_le(image, 0x3C, 0x40, 4);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put_le(image, 0x44, machine, 2);
    put_le(image, 0x46, 1, 2);    // one section
    put_le(image, 0x54, 240, 2);  // optional header size: PE32+ with 16 directories
    const std::size_t optional = 0x58;
    put_le(image, optional, 0x20b, 2);
    put_le(image, optional + 108, 16, 4);
    constexpr std::uint32_t kRva = 0x1000, kVersionAt = 0x58, kVersionSize = 92;
    constexpr std::uint32_t kSize = kVersionAt + kVersionSize;
    put_le(image, optional + 112 + 16, kRva, 4);  // the resource directory
    put_le(image, optional + 112 + 20, kSize, 4);
    const std::size_t section = optional + 240;
    image.replace(section, 5, ".rsrc");
    put_le(image, section + 8, kSize, 4);
    put_le(image, section + 12, kRva, 4);
    put_le(image, section + 16, kSize, 4);
    put_le(image, section + 20, 0x200, 4);

    std::string rsrc(kSize, '\0');
    put_le(rsrc, 0x0E, 1, 2);  // type RT_VERSION
    put_le(rsrc, 0x10, 16, 4);
    put_le(rsrc, 0x14, 0x80000000u | 0x18, 4);
    put_le(rsrc, 0x18 + 0x0E, 1, 2);  // name 1
    put_le(rsrc, 0x18 + 0x10, 1, 4);
    put_le(rsrc, 0x18 + 0x14, 0x80000000u | 0x30, 4);
    put_le(rsrc, 0x30 + 0x0E, 1, 2);  // language 0x409
    put_le(rsrc, 0x30 + 0x10, 0x409, 4);
    put_le(rsrc, 0x30 + 0x14, 0x48, 4);
    put_le(rsrc, 0x48, kRva + kVersionAt, 4);  // the data entry
    put_le(rsrc, 0x4C, kVersionSize, 4);
    put_le(rsrc, kVersionAt, kVersionSize, 2);
    put_le(rsrc, kVersionAt + 2, 52, 2);
    const std::string key = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) rsrc[kVersionAt + 6 + 2 * i] = key[i];
    const std::size_t fixed = kVersionAt + 40;
    put_le(rsrc, fixed, 0xFEEF04BDu, 4);
    put_le(rsrc, fixed + 4, 0x10000, 4);
    for (const std::size_t at : {fixed + 8, fixed + 16}) {  // file and product version
        put_le(rsrc, at, (std::uint32_t{a} << 16) | b, 4);
        put_le(rsrc, at + 4, (std::uint32_t{c} << 16) | d, 4);
    }
    return image + rsrc;
}

}  // namespace dunmarr::test
