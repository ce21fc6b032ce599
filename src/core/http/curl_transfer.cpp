#include "core/http/curl_transfer.h"

namespace dunmarr {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Header lines of every response arrive here, redirects included; a new
// status line starts the headers afresh so only the final ones remain.
std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count,
                                void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    try {
        t->header_line(line);
    } catch (...) {
        t->callback_failure = "out of memory";
        return 0;
    }
    return line.size();
}

void Transfer::header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head.headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!head.headers.empty()) {
            std::string& value = head.headers.back().value;
            value += ' ';
            value += trim(line);
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        head.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
}

void Transfer::complete_head() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<std::uint16_t>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count,
                               void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    return t->body_block(data, size * count);
}

std::size_t Transfer::body_block(const char* data, std::size_t n) noexcept {
    ResponseQueue::Fill fill(exchange->queue);
    if (fill.abandoned()) return CURL_WRITEFUNC_ERROR;
    if (fill.pause_if_full(n)) {  // libcurl keeps the block and offers it again on resume
        pacer.wait_for_caller();
        return CURL_WRITEFUNC_PAUSE;
    }
    // Under a speed limit a block waits for its turn in libcurl's buffer.
    if (pacer.rest(n)) return CURL_WRITEFUNC_PAUSE;
    try {
        if (!head_published) {
            complete_head();
            fill.publish_head(std::move(head));
            head_published = true;
        }
        fill.push(data, n);
    } catch (...) {
        callback_failure = "out of memory";
        return CURL_WRITEFUNC_ERROR;
    }
    pacer.took(n);
    arrived = true;
    return n;
}

std::optional<HttpFailure> Transfer::outcome(CURLcode code) {
    // A server that closes the connection before the announced length has
    // ended its body; the caller compares the lengths. Without an
    // announced length (chunked) nothing tells the end, so that is a failure.
    if (code == CURLE_PARTIAL_FILE) {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) code = CURLE_OK;
    }
    if (callback_failure) return transport(callback_failure);
    if (code == CURLE_OK) return std::nullopt;
    return transport(error_text[0] ? error_text : curl_easy_strerror(code));
}

}  // namespace dunmarr
