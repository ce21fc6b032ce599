/*
 * Finds the version of a launcher executable in its bytes, without running it. executable_version
 * loads the whole file and chooses by platform: a Windows image is walked from its headers through
 * the section table to the version resource, a Linux image is searched for an embedded marker.
 * Number reads go through read_le and reads by virtual address through at_rva; both give nullopt
 * instead of leaving the image, and the callers turn that into an error text. Versions come back
 * as text, which same_version can compare piece by piece.
 */
#include "tools/executable_version.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "core/self_update/version.h"
#include "platform/text.h"

namespace dunmarr::tools {

namespace {

// Little-endian reads that fail rather than read past the end.
std::optional<std::uint32_t> read_le(std::string_view bytes, std::uint64_t at, int width) {
    // The first test must come first: it keeps the subtraction from wrapping. Adding the width to
    // a huge offset could overflow instead.
    if (at > bytes.size() || bytes.size() - at < static_cast<std::uint64_t>(width))
        return std::nullopt;
    std::uint32_t value = 0;
    // Runs from the highest byte down, so each earlier byte moves up by eight bits: the bytes 34
    // 12 give 0x12, then 0x1234.
    for (int i = width - 1; i >= 0; --i)
        value =
            (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(i)]);
    return value;
}
std::optional<std::uint32_t> u16(std::string_view bytes, std::uint64_t at) {
    return read_le(bytes, at, 2);
}
std::optional<std::uint32_t> u32(std::string_view bytes, std::uint64_t at) {
    return read_le(bytes, at, 4);
}

// One row of the section table, with just the fields needed to turn a virtual address into a file
// offset.
struct Section {
    std::uint32_t address = 0;  // relative virtual address
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

// The file bytes of [rva, rva + size) when one section holds them all.
std::optional<std::string_view> at_rva(std::string_view image, const std::vector<Section>& sections,
                                       std::uint32_t rva, std::uint32_t size) {
    for (const Section& s : sections) {
        if (rva < s.address) continue;
        // Cannot wrap, since addresses below the section were passed over. With a section at
        // 0x1000 whose bytes start at file offset 0x400, address 0x1010 is 0x10 into it and so at
        // 0x410.
        const std::uint64_t into = rva - s.address;
        // Measured against the bytes stored in the file, not the size in memory, because the part
        // of a section beyond them has no bytes to return. The sum is taken in 64 bits and cannot
        // overflow.
        if (into + size > s.raw_size) continue;
        const std::uint64_t offset = std::uint64_t{s.raw_offset} + into;
        // A section header may claim more than the file holds, so the range is checked against the
        // image as well.
        if (offset + size > image.size()) return std::nullopt;
        return image.substr(offset, size);
    }
    return std::nullopt;
}

constexpr std::uint32_t kRtVersion = 16;
// The high bit has two uses: in an entry's target it marks a further directory instead of a data
// entry, and in its name it marks a text name instead of a number.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

// The entry of the resource directory at `dir` (an offset into rsrc) with
// this id, or its first entry when id is nullopt; the entry's target offset.
std::optional<std::uint32_t> directory_entry(std::string_view rsrc, std::uint32_t dir,
                                             std::optional<std::uint32_t> id) {
    // A directory is a 16-byte header, ending in the counts of named and numbered entries,
    // followed by entries of 8 bytes each.
    const auto named = u16(rsrc, std::uint64_t{dir} + 12);
    const auto ids = u16(rsrc, std::uint64_t{dir} + 14);
    if (!named || !ids) return std::nullopt;
    const std::uint64_t count = std::uint64_t{*named} + *ids;
    if (count == 0) return std::nullopt;
    // The count comes from the file and can be as high as 131070; the loop still ends at the first
    // entry that lies outside rsrc.
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = std::uint64_t{dir} + 16 + 8 * i;
        const auto name = u32(rsrc, entry);
        const auto target = u32(rsrc, entry + 4);
        if (!name || !target) return std::nullopt;
        // A text name cannot match an id, even if its lower bits look like one. The target keeps
        // its high bit, so the caller can tell a directory from data.
        if (!id || (!(*name & kSubdirectory) && *name == *id)) return *target;
    }
    return std::nullopt;
}

}  // namespace

// `machine` is set as soon as the COFF header has been read, so it may hold a value even when an
// error is returned later.
Result<FoundVersion, std::string> pe_product_version(std::string_view image,
                                                     std::uint16_t* machine) {
    const std::string not_pe = "not a Windows executable";
    if (image.size() < 0x40 || image.substr(0, 2) != "MZ") return not_pe;
    // The DOS header holds the offset of the PE signature at 0x3C, in the last four of the 0x40
    // bytes required above.
    const auto pe = u32(image, 0x3C);
    // substr throws when it starts beyond the end, so the offset is held to the image's size; a
    // bad one then gives a short text that does not match.
    if (!pe || image.substr(std::min<std::uint64_t>(*pe, image.size()), 4) !=
                   std::string_view("PE\0\0", 4))
        return not_pe;
    const std::uint64_t coff = std::uint64_t{*pe} + 4;
    const auto machine_id = u16(image, coff);
    const auto section_count = u16(image, coff + 2);
    const auto optional_size = u16(image, coff + 16);
    if (!machine_id || !section_count || !optional_size) return not_pe + " (cut short)";
    if (machine) *machine = static_cast<std::uint16_t>(*machine_id);
    // The COFF header is 20 bytes long, and the optional header follows it directly.
    const std::uint64_t optional = coff + 20;
    const auto magic = u16(image, optional);
    if (!magic || (*magic != 0x10b && *magic != 0x20b))
        return not_pe + " (unknown optional header)";
    // The 64-bit form (0x20b) has wider fields, so its directories start 16 bytes later. In both
    // forms the directory count is the four bytes just before them.
    const std::uint64_t directories = optional + (*magic == 0x20b ? 112 : 96);
    const auto directory_count = u32(image, directories - 4);
    // The resource table is the third data directory.
    if (!directory_count || *directory_count < 3 || directories + 3 * 8 > optional + *optional_size)
        return std::string("the executable has no resources");
    // Each directory is an address and a size of four bytes each, so the third begins at 2 * 8 =
    // 16.
    const auto rsrc_rva = u32(image, directories + 16);
    const auto rsrc_size = u32(image, directories + 20);
    if (!rsrc_rva || !rsrc_size || *rsrc_rva == 0 || *rsrc_size == 0)
        return std::string("the executable has no resources");

    std::vector<Section> sections;
    // The section table is found by the optional header's declared size, not by the directories
    // read, as that size may vary.
    const std::uint64_t table = optional + *optional_size;
    for (std::uint64_t i = 0; i < *section_count; ++i) {
        const std::uint64_t at = table + 40 * i;
        const auto address = u32(image, at + 12);
        const auto raw_size = u32(image, at + 16);
        const auto raw_offset = u32(image, at + 20);
        if (!address || !raw_size || !raw_offset) return not_pe + " (cut short)";
        sections.push_back({*address, *raw_size, *raw_offset});
    }
    // Directory offsets inside the resource table count from its start, so the walk below works on
    // this view and not on the whole image.
    const auto rsrc = at_rva(image, sections, *rsrc_rva, *rsrc_size);
    if (!rsrc) return std::string("the resource table lies outside the file");

    // Type RT_VERSION, then its first name, then its first language.
    const std::string no_version = "the executable has no version resource";
    // The resource tree has three levels. The first two lookups must lead to a directory and the
    // third to data, which is what the high-bit tests check; the bit is cleared before the target
    // is used as an offset.
    const auto by_type = directory_entry(*rsrc, 0, kRtVersion);
    if (!by_type || !(*by_type & kSubdirectory)) return no_version;
    const auto by_name = directory_entry(*rsrc, *by_type & ~kSubdirectory, std::nullopt);
    if (!by_name || !(*by_name & kSubdirectory)) return no_version;
    const auto by_language = directory_entry(*rsrc, *by_name & ~kSubdirectory, std::nullopt);
    if (!by_language || (*by_language & kSubdirectory)) return no_version;
    // Unlike the offsets in the tree, a data entry holds a virtual address, so it has to go
    // through the sections again.
    const auto data_rva = u32(*rsrc, *by_language);
    const auto data_size = u32(*rsrc, std::uint64_t{*by_language} + 4);
    if (!data_rva || !data_size) return no_version + " (cut short)";
    if (*data_size > kMaxVersionResourceBytes)
        return std::string("the version resource is too large");
    const auto data = at_rva(image, sections, *data_rva, *data_size);
    if (!data) return std::string("the version resource lies outside the file");

    // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO"
    // in UTF-16 with its NUL, padding to 4 bytes, then VS_FIXEDFILEINFO.
    const std::string_view key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
    // The key starts at 6 and takes 32 bytes, ending at 38; padding brings the fixed block to 40.
    // That block is 52 bytes long, so the declared length must reach 92.
    const auto length = u16(*data, 0);
    const auto value_length = u16(*data, 2);
    if (!length || *length > data->size() || !value_length || *value_length < 52 ||
        data->substr(std::min<std::size_t>(6, data->size()), 32) != key)
        return std::string("the version resource is damaged");
    const auto signature = u32(*data, 40);
    const auto product_high = u32(*data, 40 + 16);
    const auto product_low = u32(*data, 40 + 20);
    if (!signature || *signature != kFixedFileInfoSignature || !product_high || !product_low ||
        40 + 52 > *length)
        return std::string("the version resource is damaged");
    return FoundVersion{
        std::to_string(*product_high >> 16) + "." + std::to_string(*product_high & 0xFFFF) + "." +
        std::to_string(*product_low >> 16) + "." + std::to_string(*product_low & 0xFFFF)};
}

Result<FoundVersion, std::string> embedded_launcher_version(std::string_view image) {
    constexpr std::string_view kMarker = "dunmarr-launcher-version=";
    // A set, so that the same version embedded several times counts once; only differing versions
    // are an error.
    std::set<std::string, std::less<>> found;
    for (std::size_t at = image.find(kMarker); at != std::string_view::npos;
         at = image.find(kMarker, at + 1)) {
        const std::size_t start = at + kMarker.size();
        const std::size_t end = image.find('\0', start);
        // A version is short; anything else is another text that begins the same way.
        if (end == std::string_view::npos || end == start || end - start > 64) continue;
        const std::string_view text = image.substr(start, end - start);
        // The marker's own text may appear in the image for other reasons, so a candidate has to
        // be digits and dots and also parse as a version.
        if (!std::all_of(text.begin(), text.end(),
                         [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) ||
            !parse_version(text))
            continue;
        found.emplace(text);
        // Two different versions already decide the result, so the rest of a large image need not
        // be searched.
        if (found.size() > 1) break;
    }
    if (found.empty())
        return std::string(
            "the executable carries no launcher version (not a launcher of "
            "this project, or one built before it embedded its version)");
    if (found.size() > 1)
        return "the executable carries two launcher versions (" + *found.begin() + ", " +
               *std::next(found.begin()) + ")";
    return FoundVersion{*found.begin()};
}

bool same_version(std::string_view a, std::string_view b) {
    auto x = parse_version(a), y = parse_version(b);
    if (!x || !y) return false;
    for (auto* pieces : {&*x, &*y})
        while (pieces->size() > 1 && pieces->back() == 0) pieces->pop_back();
    return *x == *y;
}

Result<FoundVersion, std::string> executable_version(const std::filesystem::path& file,
                                                     std::string_view platform) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return platform::path_text(file) + ": " + ec.message();
    if (size > kMaxExecutableBytes) return platform::path_text(file) + ": too large for a launcher";
    std::string image(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    // Also fails when the file has become shorter since its size was taken, so a half-filled image
    // is not examined.
    if (!in.read(image.data(), static_cast<std::streamsize>(image.size())))
        return platform::path_text(file) + ": cannot be read";
    const auto failed = [&](const std::string& why) {
        return platform::path_text(file) + ": " + why;
    };

    if (platform == "windows-x64") {
        std::uint16_t machine = 0;
        auto version = pe_product_version(image, &machine);
        if (!version) return failed(version.error());
        // 0x8664 is the COFF number for x64. It is checked after the version, so a file with both
        // problems reports the missing version.
        if (machine != 0x8664) return failed("not an x64 Windows executable");
        return version;
    }
    // The length test covers the machine field, the last one read, which takes bytes 18 and 19; 62
    // there stands for x86-64.
    if (platform == "linux-x64") {
        // ELF, 64-bit, little-endian, x86-64.
        if (image.size() < 20 ||
            image.substr(0, 4) !=
                "\x7f"
                "ELF" ||
            image[4] != 2 || image[5] != 1 || u16(image, 18) != 62u)
            return failed("not an x86-64 Linux executable");
        auto version = embedded_launcher_version(image);
        if (!version) return failed(version.error());
        return version;
    }
    return "unknown platform " + std::string(platform);
}

}  // namespace dunmarr::tools
