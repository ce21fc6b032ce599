#include "core/feeds/news.h"

#include "core/json/strict_json.h"

namespace dunmarr {

namespace {
// The array and each post are checked for repeated members; what lies inside
// members the launcher ignores is not looked at.
bool check_posts(JsonLocation at) {
    return at.size() <= 1;
}

const std::string* string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}
}  // namespace

std::optional<std::vector<NewsPost>> parse_news(std::string_view body) {
    auto json = parse_json_strict(body, check_posts);
    if (!json.ok() || !json->is_array()) return std::nullopt;
    std::vector<NewsPost> posts;
    posts.reserve(json->size());
    for (const auto& post : *json) {
        if (!post.is_object()) return std::nullopt;
        const auto* title = string_member(post, "title");
        const auto* date = string_member(post, "date");
        const auto* text = string_member(post, "body");
        if (!title || !date || !text) return std::nullopt;
        posts.push_back({*title, *date, *text});
    }
    return posts;
}

}  // namespace dunmarr
