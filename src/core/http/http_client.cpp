/*
 * The client's transport-independent half: get() is send() followed by receive() on the same
 * thread, and an HttpCall carries the exchange between the two. Taking the exchange out leaves the
 * call's pointer null, so its destructor ends only requests whose response was never read.
 */
#include "core/http/http_client.h"

#include <algorithm>

#include "core/base/constants.h"
#include "core/text/ascii.h"
#include "platform/product.h"

namespace dunmarr {

std::string user_agent() {
    return std::string(product::kUserAgentPrefix) + "-launcher/" + std::string(kLauncherVersion);
}

const std::string* HttpResponseHead::header(std::string_view name) const {
    const auto lower = [](char c) { return ascii_lower(c); };
    for (const HttpHeader& h : headers) {
        if (std::ranges::equal(h.name, name, {}, lower, lower)) return &h.value;
    }
    return nullptr;
}

Result<HttpResponse, HttpFailure> HttpClient::get(const HttpRequest& request,
                                                  const HttpHandlers& handlers,
                                                  std::stop_token stop) {
    if (stop.stop_requested()) return HttpFailure{HttpFailure::Kind::Stopped, {}};
    const std::unique_ptr<HttpCall> call = send(request);
    if (!call) return HttpFailure{HttpFailure::Kind::Transport, "out of memory"};
    return receive(*call, handlers, stop);
}

HttpCall::~HttpCall() {
    if (exchange_) client_.let_go(exchange_);
}

std::unique_ptr<HttpCall> HttpClient::make_call(std::shared_ptr<HttpExchange> exchange) {
    // std::make_unique could not reach the constructor, which is private to HttpCall and its
    // friend HttpClient.
    return std::unique_ptr<HttpCall>(new HttpCall(*this, std::move(exchange)));
}

std::shared_ptr<HttpExchange> HttpClient::take_exchange(HttpCall& call) const {
    // Another client's call keeps its exchange, so its destructor still hands that to the client
    // that sent it.
    if (&call.client_ != this) return nullptr;
    return std::move(call.exchange_);
}

}  // namespace dunmarr
