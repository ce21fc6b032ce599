#include "core/install/shell_link.h"

#include <cstdint>

namespace dunmarr {

namespace {

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_utf16(std::string& out, std::u16string_view text) {
    for (char16_t c : text) put16(out, static_cast<std::uint16_t>(c));
}

// LinkFlags
constexpr std::uint32_t kHasLinkInfo = 0x00000002;
constexpr std::uint32_t kHasWorkingDir = 0x00000010;
constexpr std::uint32_t kIsUnicode = 0x00000080;
// LinkInfoFlags
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x00000001;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kShowNormal = 1;

// LinkInfo with a VolumeID (fixed drive, no serial, empty label), the local
// base path in ASCII and in Unicode, and empty common path suffixes.
std::string link_info(std::u16string_view target) {
    constexpr std::uint32_t header_size = 0x24;  // with the Unicode offsets
    std::string volume;
    put32(volume, 0x11);  // VolumeIDSize: 16 bytes of fields and the empty label
    put32(volume, kDriveFixed);
    put32(volume, 0);     // DriveSerialNumber
    put32(volume, 0x10);  // VolumeLabelOffset
    volume += '\0';

    std::string ascii;
    for (char16_t c : target) ascii += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    ascii += '\0';

    std::string unicode;
    put_utf16(unicode, target);
    put16(unicode, 0);

    const std::uint32_t volume_offset = header_size;
    const auto base_offset = static_cast<std::uint32_t>(volume_offset + volume.size());
    const auto suffix_offset = static_cast<std::uint32_t>(base_offset + ascii.size());
    const std::uint32_t base_unicode_offset = suffix_offset + 1;
    const auto suffix_unicode_offset =
        static_cast<std::uint32_t>(base_unicode_offset + unicode.size());
    const std::uint32_t total = suffix_unicode_offset + 2;

    std::string out;
    put32(out, total);
    put32(out, header_size);
    put32(out, kVolumeIdAndLocalBasePath);
    put32(out, volume_offset);
    put32(out, base_offset);
    put32(out, 0);  // CommonNetworkRelativeLinkOffset
    put32(out, suffix_offset);
    put32(out, base_unicode_offset);
    put32(out, suffix_unicode_offset);
    out += volume;
    out += ascii;
    out += '\0';  // CommonPathSuffix
    out += unicode;
    put16(out, 0);  // CommonPathSuffixUnicode
    return out;
}

}  // namespace

std::string shell_link(std::u16string_view target, std::u16string_view working_dir) {
    std::string out;
    put32(out, 0x4C);  // HeaderSize
    // LinkCLSID 00021401-0000-0000-C000-000000000046
    constexpr unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.append(reinterpret_cast<const char*>(clsid), sizeof clsid);
    put32(out, kHasLinkInfo | kHasWorkingDir | kIsUnicode);
    put32(out, 0);            // FileAttributes
    out.append(24, '\0');     // creation, access and write times
    put32(out, 0);            // FileSize
    put32(out, 0);            // IconIndex
    put32(out, kShowNormal);  // ShowCommand
    put16(out, 0);            // HotKey
    out.append(10, '\0');     // Reserved1, Reserved2, Reserved3

    out += link_info(target);

    // StringData: the working directory, counted in UTF-16 code units.
    const std::u16string_view dir = working_dir.substr(0, 0xFFFF);
    put16(out, static_cast<std::uint16_t>(dir.size()));
    put_utf16(out, dir);

    put32(out, 0);  // TerminalBlock
    return out;
}

}  // namespace dunmarr
