// Where the bytes of a game file come from. A download or a repair asks a
// source for a whole file or a byte range and judges its answer; which
// source that is (a server of the manifest's, or another kind) it does not
// know.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "core/http/http_client.h"

namespace dunmarr {

// The bytes of a file from `first` to `last` included; no `last`: to the
// file's end. {0, nullopt} is the whole file, asked for without a range.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
    bool whole() const { return first == 0 && !last; }
};

using SourceResult = Result<HttpResponse, HttpFailure>;

// One source of the files of a manifest, each named by its manifest path.
// Its answers come as an HTTP server's do: a range as 206 with its
// Content-Range, so that every caller judges them one way. Used from several
// threads at once.
class FileSource {
  public:
    virtual ~FileSource() = default;

    // The file's address, for messages and errors.
    virtual std::string address(std::string_view path) const = 0;
    // Delivers the range of the file through the handlers (HttpClient::get).
    virtual SourceResult get(std::string_view path, const ByteRange& range,
                             const HttpHandlers& handlers, std::stop_token stop) = 0;
    // Asks for the whole file now, for an answer read later with receive();
    // null when nothing was sent (no memory, or a source that cannot).
    virtual std::unique_ptr<HttpCall> send(std::string_view path) = 0;
    // The answer of a call this source sent (HttpClient::receive); once a call.
    virtual SourceResult receive(HttpCall& call, const HttpHandlers& handlers,
                                 std::stop_token stop) = 0;
};

// A source over HTTP: the files below a base address (file_url), or one
// address for whatever path is asked.
class HttpSource final : public FileSource {
  public:
    // `watch` makes the pace check of each request (HttpRequest::pace); empty: none.
    HttpSource(HttpClient& client, boost::urls::url base, std::function<PaceCheck()> watch = {});
    // The one file at `url`.
    HttpSource(HttpClient& client, std::string url);

    std::string address(std::string_view path) const override;
    SourceResult get(std::string_view path, const ByteRange& range, const HttpHandlers& handlers,
                     std::stop_token stop) override;
    std::unique_ptr<HttpCall> send(std::string_view path) override;
    SourceResult receive(HttpCall& call, const HttpHandlers& handlers,
                         std::stop_token stop) override;

  private:
    HttpRequest request(std::string_view path, const ByteRange& range) const;

    HttpClient& client_;
    std::optional<boost::urls::url> base_;  // none: url_ alone
    std::string url_;
    std::function<PaceCheck()> watch_;
};

}  // namespace dunmarr
