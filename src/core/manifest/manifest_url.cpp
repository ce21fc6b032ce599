/*
 * Builds the addresses the game files are downloaded from. The URL read by parse_manifest_url is
 * what files_base_url resolves against, and its result is the base that file_url extends for one
 * manifest path at a time. The first two report bad input as an error, while file_url has no
 * failure result and so relies on a base that files_base_url has accepted.
 */
#include "core/manifest/manifest_url.h"

#include <string>

#include "core/manifest/manifest.h"

namespace dunmarr {

namespace urls = boost::urls;

namespace {

UpdateError bad_url(std::string_view message) {
    return UpdateError(UpdateError::Manifest{"bad URL: " + std::string(message)});
}

// Whether the text after the scheme and its colon begins with "/".
bool can_hold_path(const urls::url_view_base& u) {
    // For example, "mailto:a@b" has no authority and its path "a@b" lacks the leading slash, so it
    // is refused.
    return u.has_authority() || u.encoded_path().starts_with('/');
}

}  // namespace

UpdateResult<urls::url> parse_manifest_url(std::string_view text) {
    auto parsed = urls::parse_uri(text);
    if (!parsed)
        return UpdateError(UpdateError::Manifest{"manifest URL: " + parsed.error().message()});
    return urls::url(*parsed);
}

UpdateResult<urls::url> files_base_url(urls::url_view manifest_url, std::string_view base_url) {
    urls::url folder;
    if (auto r = urls::resolve(manifest_url, urls::url_view("."), folder); !r)
        return bad_url(r.error().message());

    urls::url base;
    if (base_url.empty()) {
        base = std::move(folder);
    } else {
        std::string text(base_url);
        if (!text.ends_with('/')) text += '/';
        auto reference = urls::parse_uri_reference(text);
        if (!reference) return bad_url(reference.error().message());
        if (auto r = urls::resolve(folder, *reference, base); !r)
            return bad_url(r.error().message());
    }
    if (!can_hold_path(base)) return bad_url("URL cannot hold a path");
    return base;
}

urls::url file_url(urls::url_view files_base, std::string_view manifest_path) {
    urls::url out(files_base);
    auto segments = out.segments();
    // The path "/g/" has the segments "g" and "". Without dropping the empty one, "a/b" would give
    // "/g//a/b".
    if (!segments.empty() && segments.back().empty()) segments.pop_back();
    for (const std::string_view segment : path_segments(manifest_path)) segments.push_back(segment);
    return out;
}

}  // namespace dunmarr
