/*
 * Turns a manifest path and byte range into an HTTP request and leaves the transfer to the shared
 * client. get() does it in one call, while send() and receive() split it so that the answer can be
 * read later.
 */
#include "core/download/file_source.h"

#include <utility>

#include "core/manifest/manifest_url.h"

namespace dunmarr {

HttpSource::HttpSource(HttpClient& client, boost::urls::url base, std::function<PaceCheck()> watch)
    : client_(client), base_(std::move(base)), watch_(std::move(watch)) {}

HttpSource::HttpSource(HttpClient& client, std::string url)
    : client_(client), url_(std::move(url)) {}

std::string HttpSource::address(std::string_view path) const {
    if (!base_) return url_;
    return std::string(file_url(*base_, path).buffer());
}

HttpRequest HttpSource::request(std::string_view path, const ByteRange& range) const {
    HttpRequest request{address(path), {}};
    // Both ends are inclusive: first 100 and last 199 give "bytes=100-199", and without a last
    // "bytes=100-" runs to the file's end.
    if (!range.whole())
        request.headers.push_back(
            {"Range", "bytes=" + std::to_string(range.first) + "-" +
                          (range.last ? std::to_string(*range.last) : std::string())});
    // Called anew for each request, so each gets its own pace check.
    if (watch_) request.pace = watch_();
    return request;
}

SourceResult HttpSource::get(std::string_view path, const ByteRange& range,
                             const HttpHandlers& handlers, std::stop_token stop) {
    return client_.get(request(path, range), handlers, stop);
}

std::unique_ptr<HttpCall> HttpSource::send(std::string_view path) {
    return client_.send(request(path, {}));
}

SourceResult HttpSource::receive(HttpCall& call, const HttpHandlers& handlers,
                                 std::stop_token stop) {
    return client_.receive(call, handlers, stop);
}

}  // namespace dunmarr
