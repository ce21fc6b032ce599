// Launcher versions: dotted unsigned numbers, compared piece by piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dunmarr {

// Every leading lower-case "v" removed, the rest split at each "."; each piece
// read as an unsigned 64-bit decimal number (digits with at most one leading
// "+", no overflow). nullopt when any piece is not such a number. White space
// is not trimmed and an upper-case "V" is not removed.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Whether `published` names a newer version than `current`: the first piece
// that differs decides; when one list is a prefix of the other, the longer one
// is newer. An unreadable version on either side is never newer.
bool is_newer_version(std::string_view published, std::string_view current);

}  // namespace dunmarr
