/*
 * Builds the document tree from the parser's events in one pass and refuses a repeated member name
 * as soon as it is read. Each value goes into the innermost open container; an object or array
 * then also gets a frame, which its end event removes. A list of names kept in step with the
 * frames is what the caller's inspect function sees. The first refusal stores its message and
 * stops the parser, so the caller gets either the whole tree or that message.
 */
#include "core/json/strict_json.h"

#include <utility>
#include <vector>

#include "core/json/json_events.h"

namespace dunmarr {

namespace {

using nlohmann::json;

// Builds the document from the parser's events, checking member names as it goes.
class StrictBuilder final : public nlohmann::json_sax<json> {
  public:
    explicit StrictBuilder(JsonInspect inspect) : inspect_(inspect) {}

    bool null() override { return place(json(nullptr)); }
    bool boolean(bool v) override { return place(json(v)); }
    bool number_integer(number_integer_t v) override { return place(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return place(json(v)); }
    bool string(string_t& v) override { return place(json(std::move(v))); }
    bool binary(binary_t& v) override { return place(json(std::move(v))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        Frame& top = frames_.back();
        // The value is stored only after its name is read, so a hit here is an earlier member of
        // the same object. In an unchecked object a repeat passes and its value replaces the
        // earlier one.
        if (top.checked && top.value->contains(name)) {
            error_ = "duplicate member \"" + name + "\" in " + where();
            return false;
        }
        top.key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    json& root() { return root_; }
    std::string& error() { return error_; }

  private:
    struct Frame {
        // Points into root_. It stays valid because a container gains values only while its frame
        // is the innermost, so no array grows while a frame points at one of its elements.
        json* value;
        bool checked;
        bool element;       // an array element (else a member, or the root)
        std::string label;  // "[3]" for an element, the member name otherwise
        std::string key;    // member being read, in an object
    };

    // Puts a value where the parser is: the root, the next array element or
    // the current member. Returns where it went.
    json* put(json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& top = *frames_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        return &(top[frames_.back().key] = std::move(v));
    }

    bool place(json&& v) {
        put(std::move(v));
        return true;
    }

    bool open(json&& container) {
        // The root is level 1, so a 65th level is refused before it is stored.
        if (frames_.size() == kMaxJsonDepth) {
            error_ = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        json* at = put(std::move(container));
        if (frames_.empty()) {
            frames_.push_back({at, inspect_(path_), false, {}, {}});
            return true;
        }
        const Frame& parent = frames_.back();
        const bool in_array = parent.value->is_array();
        path_.push_back(in_array ? "[]" : parent.key);
        // The container is already in its parent, so its index is the size less one: the third
        // element gives "[2]".
        std::string label =
            in_array ? "[" + std::to_string(parent.value->size() - 1) + "]" : parent.key;
        frames_.push_back({at, parent.checked && inspect_(path_), in_array, std::move(label), {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        // The root adds no name, so path_ is one shorter than frames_ and has nothing to pop when
        // the root closes.
        if (!frames_.empty()) path_.pop_back();
        return true;
    }

    std::string where() const {
        if (frames_.size() < 2) return "the document";
        std::string out;
        // The root has no label. In {"a":[{"c":{"b":1,"b":2}}]} the labels "a", "[0]" and "c" give
        // a[0].c for the repeated "b".
        for (std::size_t i = 1; i < frames_.size(); ++i) {
            if (i > 1 && !frames_[i].element) out += '.';
            out += frames_[i].label;
        }
        return out;
    }

    JsonInspect inspect_;
    json root_;
    std::vector<Frame> frames_;
    std::vector<std::string> path_;
    std::string error_;
};

}  // namespace

Result<nlohmann::json, std::string> parse_json_strict(std::string_view text, JsonInspect inspect) {
    StrictBuilder builder(inspect);
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                    /*strict=*/true);
    if (!ok) return std::move(builder.error());
    return std::move(builder.root());
}

}  // namespace dunmarr
