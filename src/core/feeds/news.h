// The server's news feed: a JSON array of posts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dunmarr {

struct NewsPost {
    std::string title;
    std::string date;  // display text, shown as sent
    std::string body;

    bool operator==(const NewsPost&) const = default;
};

// The posts of a news answer, in the order sent. nullopt when the body is not
// one JSON array of objects each with string `title`, `date` and `body`
// (other members are ignored); one bad post rejects the whole answer.
std::optional<std::vector<NewsPost>> parse_news(std::string_view body);

}  // namespace dunmarr
