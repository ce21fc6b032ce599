/*
 * Reads a whole answer into a string, with a cap on its size and a retry loop around it.
 * fetch_bytes hands fetch_once to with_retries; fetch_once sends a GET whose handlers, built by
 * capped_body, first judge the head and then gather the blocks. A handler's refusal is already an
 * UpdateError, which to_update_error takes out of the HttpFailure; transport failures and stops
 * are mapped by their kind.
 */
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
    const HttpHandlers handlers = capped_body(body, max_bytes, [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299)
            return HttpVerdict::refuse(status_error(url, head));
        return HttpVerdict::go_on();
    });
    const HttpRequest request{url, {{"Cache-Control", "no-cache"}}, /*document=*/true};
    auto response = client.get(request, handlers, stop);
    if (!response) return to_update_error(response.error());
    // Transfer::outcome counts a body that ends before its announced length as a success, so the
    // shortfall is caught here: 600 bytes of an announced 1000 give SizeMismatch with 1000 and
    // 600.
    if (response->cut_short())
        return UpdateError(
            UpdateError::SizeMismatch{url, *response->head.content_length, body.size()});
    return body;
}

}  // namespace

UpdateError status_error(std::string url, const HttpResponseHead& head) {
    // Longer than any delta-seconds or HTTP date: not one, and not kept whole.
    constexpr std::size_t kMaxRetryAfter = 64;
    const std::string* retry_after = head.header("Retry-After");
    return UpdateError::HttpStatus{
        std::move(url), head.status,
        retry_after ? retry_after->substr(0, kMaxRetryAfter) : std::string()};
}

// Goes by the start of the text, which to_update_error copies unchanged from the failure; words
// put in front of it on the way would make this false.
bool is_too_slow(const UpdateError& error) {
    const auto* http = error.get_if<UpdateError::Http>();
    return http && http->message.starts_with("too slow: ");
}

UpdateError to_update_error(const HttpFailure& failure) {
    switch (failure.kind) {
        case HttpFailure::Kind::Transport:
            return UpdateError::Http{failure.message};
        case HttpFailure::Kind::Stopped:
            return UpdateError::Paused{};
        case HttpFailure::Kind::Aborted:
            break;
    }
    // A call its caller let go ends without a refusal; nobody reads it.
    return failure.refusal.value_or(UpdateError::Paused{});
}

// The handlers hold a reference to body, which must outlive them and start no longer than
// max_bytes.
HttpHandlers capped_body(std::string& body, std::uint64_t max_bytes,
                         std::function<HttpVerdict(const HttpResponseHead&)> judge) {
    return {
        .on_head =
            [&body, max_bytes, judge = std::move(judge)](const HttpResponseHead& head) {
                // Judged before the size, so that fetch_once reports a 404 with an oversized page
                // as a 404, not as TooLarge.
                if (judge) {
                    if (HttpVerdict verdict = judge(head); verdict.refused()) return verdict;
                }
                if (head.content_length && *head.content_length > max_bytes)
                    return HttpVerdict::refuse(UpdateError::TooLarge{max_bytes});
                if (head.content_length)
                    body.reserve(
                        static_cast<std::size_t>(std::min(*head.content_length, kMaxReserve)));
                return HttpVerdict::go_on();
            },
        .on_body =
            [&body, max_bytes](std::span<const char> block) {
                // Compares with the room left: under a cap of 100 with 90 held, a block of 10 fits
                // and one of 11 is refused before any of it is added. Without an announced length
                // this check alone keeps the cap.
                if (block.size() > max_bytes - body.size())
                    return HttpVerdict::refuse(UpdateError::TooLarge{max_bytes});
                body.append(block.data(), block.size());
                return HttpVerdict::go_on();
            },
    };
}

UpdateResult<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                      std::stop_token stop, const RetryWait& wait,
                                      std::uint64_t max_bytes, BusyGate* busy) {
    return with_retries([&](int) { return fetch_once(client, url, stop, max_bytes); }, stop, wait,
                        &is_transient, busy);
}

}  // namespace dunmarr
