/*
 * Turns the kind of failure an UpdateError holds into its one line of text, by visiting the
 * variant with one lambda for each kind. A kind without a lambda does not compile, so a new one
 * needs its text here.
 */
#include "core/base/update_error.h"

#include "core/base/overloaded.h"
#include "core/text/format.h"
#include "platform/text.h"

namespace dunmarr {

std::string UpdateError::display_text() const {
    // std::visit needs the same return type from each lambda, hence the std::string around the
    // plain literal "paused".
    return std::visit(
        Overloaded{
            [](const Http& e) { return "network error: " + e.message; },
            [](const HttpStatus& e) {
                return "HTTP " + std::to_string(e.status) + " for " + e.url;
            },
            [](const Io& e) { return platform::path_text(e.path) + ": " + e.source.message(); },
            [](const Manifest& e) { return "invalid manifest: " + e.message; },
            [](const HashMismatch& e) {
                return e.path + ": downloaded file does not match the manifest hash";
            },
            [](const SizeMismatch& e) {
                // Exact byte counts, unlike the rounded sizes of DiskSpace, so that a difference
                // of one byte still shows.
                return e.path + ": expected " + std::to_string(e.expected) + " bytes, got " +
                       std::to_string(e.actual);
            },
            [](const Paused&) { return std::string("paused"); },
            [](const DiskSpace& e) {
                return platform::path_text(e.path) +
                       ": not enough disk space: " + format_size(e.needed) + " to download, " +
                       format_size(e.available) + " free";
            },
            [](const Untrusted& e) { return e.document + ": " + e.detail; },
            [](const TooLarge& e) {
                return "network error: response larger than " + std::to_string(e.limit) + " bytes";
            },
        },
        detail_);
}

}  // namespace dunmarr
