#include "core/http/fetch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace dunmarr {

namespace {

// Never reserve more than this up front, whatever length a server announces.
constexpr std::uint64_t kMaxReserve = 16u << 20;

UpdateResult<std::string> fetch_once(HttpClient& client, const std::string& url,
                                     std::stop_token stop, std::uint64_t max_bytes) {
    std::string body;
    std::optional<UpdateError> refused;
    const HttpHandlers handlers{
        .on_head =
            [&](const HttpResponseHead& head) {
                if (head.status < 200 || head.status > 299) {
                    refused.emplace(UpdateError::HttpStatus{url, head.status});
                    return false;
                }
                if (head.content_length && *head.content_length > max_bytes) {
                    refused.emplace(UpdateError::TooLarge{max_bytes});
                    return false;
                }
                if (head.content_length)
                    body.reserve(
                        static_cast<std::size_t>(std::min(*head.content_length, kMaxReserve)));
                return true;
            },
        .on_body =
            [&](std::span<const char> block) {
                if (block.size() > max_bytes - body.size()) {
                    refused.emplace(UpdateError::TooLarge{max_bytes});
                    return false;
                }
                body.append(block.data(), block.size());
                return true;
            },
    };
    const HttpRequest request{url, {{"Cache-Control", "no-cache"}}, /*document=*/true};
    auto response = client.get(request, handlers, stop);
    if (!response)
        return to_update_error(response.error(), refused.value_or(UpdateError::Paused{}));
    if (response->cut_short())
        return UpdateError(
            UpdateError::SizeMismatch{url, *response->head.content_length, body.size()});
    return body;
}

}  // namespace

bool is_too_slow(const UpdateError& error) {
    const auto* http = error.get_if<UpdateError::Http>();
    return http && http->message.starts_with("too slow: ");
}

UpdateError to_update_error(const HttpFailure& failure, const UpdateError& aborted) {
    switch (failure.kind) {
        case HttpFailure::Kind::Transport:
            return UpdateError::Http{failure.message};
        case HttpFailure::Kind::Stopped:
            return UpdateError::Paused{};
        case HttpFailure::Kind::Aborted:
            return aborted;
    }
    return aborted;
}

UpdateResult<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                      std::stop_token stop, const RetryWait& wait,
                                      std::uint64_t max_bytes) {
    return with_retries([&](int) { return fetch_once(client, url, stop, max_bytes); }, stop, wait);
}

}  // namespace dunmarr
