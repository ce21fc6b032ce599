// Addresses around the game manifest: the manifest's own address and where
// each listed file is downloaded from.
#pragma once

#include <boost/url.hpp>
#include <string_view>

#include "core/base/update_error.h"

namespace dunmarr {

// Parses the manifest address (an absolute URL). Failure:
// UpdateError::Manifest "manifest URL: " followed by the URL parser's message.
UpdateResult<boost::urls::url> parse_manifest_url(std::string_view text);

// The base address of the game files: the manifest's folder address (the
// manifest address with its last path segment, query and fragment dropped)
// when `base_url` is empty, else `base_url` with a "/" added unless it ends in
// one, resolved against that folder address (an absolute one replaces it).
// Failures are UpdateError::Manifest: "bad URL: " with the URL parser's message,
// or "bad URL: URL cannot hold a path" when the result cannot hold a path
// (as a mail or data address).
UpdateResult<boost::urls::url> files_base_url(boost::urls::url_view manifest_url,
                                              std::string_view base_url);

// The download address of a manifest path under a base address from
// files_base_url: its trailing "/" dropped, then each "/"-separated segment of
// the path appended as one percent-encoded path segment. The base's query and
// fragment are kept.
boost::urls::url file_url(boost::urls::url_view files_base, std::string_view manifest_path);

}  // namespace dunmarr
