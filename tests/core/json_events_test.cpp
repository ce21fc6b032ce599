#include "core/json/json_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/json/strict_json.h"

using namespace dunmarr;

namespace {

// Writes down each event it hears. The object or array that is the value of
// a member named "skip" is skipped; one named "stop" stops the reading.
class Recorder final : public JsonHandler {
  public:
    std::string events;

    bool null() override { return value("null"); }
    bool boolean(bool b) override { return value(b ? "true" : "false"); }
    bool number(std::string_view text) override { return value(std::string(text)); }
    bool string(std::string_view text) override { return value('"' + std::string(text) + '"'); }
    Open start_object() override { return open("{"); }
    bool key(std::string_view name) override {
        key_ = name;
        return add(std::string(name) + ":");
    }
    bool end_object() override { return add("}"); }
    Open start_array() override { return open("["); }
    bool end_array() override { return add("]"); }

  private:
    // Puts one space between events, so an object with a member a of 1 is recorded as { a: 1 }.
    // The result is always true, so only open() can end a reading.
    bool add(const std::string& event) {
        if (!events.empty()) events += ' ';
        events += event;
        return true;
    }
    // A scalar uses up the pending name. If it stayed, an array following the object in [{"skip":
    // 1}, []] would be taken for the value of "skip".
    bool value(const std::string& event) {
        key_.clear();
        return add(event);
    }
    // Takes the name and clears it in one step, so containers nested inside this one are not
    // judged by it. On Stop nothing is recorded, and stop_reason becomes the error text of
    // read_json.
    Open open(const char* event) {
        const std::string key = std::exchange(key_, {});
        if (key == "stop") {
            stop_reason = "stopped";
            return Open::Stop;
        }
        // The comma drops the result of add() and returns Skip; the one word stands for the whole
        // container, closing bracket included.
        if (key == "skip") return add("skipped"), Open::Skip;
        add(event);
        return Open::Read;
    }

    std::string key_;  // of the member whose value comes next
};

}  // namespace

TEST(ReadJson, ASkippedContainerIsPassedOverWithItsEnd) {
    const struct {
        std::string text;
        std::string events;
    } cases[] = {
        {R"({"a": 1, "skip": {"x": [1, {"y": null}], "z": "w"}, "b": [true, false]})",
         R"({ a: 1 skip: skipped b: [ true false ] })"},
        {R"([{"skip": [[[]], {}]}, "after"])", R"([ { skip: skipped } "after" ])"},
        {R"({"skip": [], "c": {"skip": {"skip": 1}, "d": -2.5e3}})",
         "{ skip: skipped c: { skip: skipped d: -2.5e3 } }"},
        // Only a container is skipped: a scalar still reaches the handler.
        {R"({"skip": 1, "skip": "s"})", R"({ skip: 1 skip: "s" })"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto read = read_json(c.text, recorder);
        EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
        EXPECT_EQ(recorder.events, c.events) << c.text;
    }
}

// The empty array under "a" is read in full. The name "stop" is heard before its object opens, so
// it is the last event, and "c" is never reached.
TEST(ReadJson, StopEndsTheReadingWithTheHandlersReason) {
    Recorder recorder;
    const auto read = read_json(R"({"a": [], "stop": {"b": 1}, "c": 2})", recorder);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "stopped");
    EXPECT_EQ(recorder.events, "{ a: [ ] stop:");
}

// The byte ff never occurs in UTF-8, and c3 begins a two-byte sequence that the closing quote cuts
// short. The other two texts have a trailing comma and an array that is never closed.
TEST(ReadJson, ASkippedContainerIsStillCheckedAsJson) {
    const struct {
        std::string text;
        std::string error;  // its beginning
    } cases[] = {
        {"{\"skip\": [\"\xff\"]}", "a string is not valid UTF-8"},
        {"{\"skip\": {\"\xc3\": 1}}", "a string is not valid UTF-8"},
        {R"({"skip": [1, ]})", "parse error at byte "},
        {R"({"skip": [{"a": 1}})", "parse error at byte "},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        const auto read = read_json(c.text, recorder);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_TRUE(read.error().starts_with(c.error)) << c.text << ": " << read.error();
    }
}

TEST(JsonMemberNames, EachNameOnceUntilCleared) {
    JsonMemberNames names;
    EXPECT_TRUE(names.add("a", 0));
    EXPECT_TRUE(names.add("x", -1));
    EXPECT_TRUE(names.add("c", 2));
    // Asks for the indexes 0 to 2: "a" and "c" have filled 0 and 2, so 1 is still open until "b"
    // comes.
    EXPECT_FALSE(names.saw_all_known(3));
    EXPECT_TRUE(names.add("b", 1));
    EXPECT_TRUE(names.saw_all_known(3));
    EXPECT_FALSE(names.add("a", 0));
    EXPECT_FALSE(names.add("x", -1));
    EXPECT_TRUE(names.add("y", -1));
    EXPECT_TRUE(names.add("n", 31));
    EXPECT_FALSE(names.add("n", 31));

    // Clearing has to forget both kinds of name, the indexed ones and those added with -1.
    names.clear();
    EXPECT_FALSE(names.saw_all_known(1));
    EXPECT_TRUE(names.add("a", 0));
    EXPECT_TRUE(names.add("x", -1));
    EXPECT_TRUE(names.add("y", -1));
    EXPECT_TRUE(names.add("n", 31));
}

// Each level open costs both readers memory, so a text of brackets alone cost
// several times its bytes (and the tree reader some hundred times): the
// nesting stops at kMaxJsonDepth levels, skipped containers included.
TEST(JsonDepth, BothReadersTakeNoMoreThanTheLimit) {
    const auto nested = [](std::size_t levels, const std::string& inside) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"skip\": " : "[";
        text += inside;
        for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "}" : "]";
        return text;
    };
    const std::string refused = "nested deeper than 64 levels";
    const struct {
        std::size_t levels;
        bool taken;
    } cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};
    for (const auto& c : cases) {
        // The odd levels are objects whose member "skip" the recorder skips.
        const std::string text = nested(c.levels, "0");
        Recorder recorder;
        const auto events = read_json(text, recorder);
        EXPECT_EQ(events.ok(), c.taken) << c.levels;
        if (!c.taken) {
            EXPECT_EQ(events.error(), refused) << c.levels;
        }

        const auto tree = parse_json_strict(text, [](JsonLocation) { return true; });
        EXPECT_EQ(tree.ok(), c.taken) << c.levels;
        if (!c.taken) {
            EXPECT_EQ(tree.error(), refused) << c.levels;
        }
    }
}

// An unknown name is kept to find a repeat of it, at some ten times the bytes
// of a short name in the text: one object takes 1024 of them.
TEST(JsonMemberNames, TakesAtMostTheLimitOfUnknownNames) {
    JsonMemberNames names;
    for (std::size_t i = 0; i < JsonMemberNames::kMaxOthers; ++i)
        ASSERT_TRUE(names.add(std::to_string(i), -1)) << i;
    EXPECT_TRUE(names.add("known", 0));
    EXPECT_FALSE(names.add("0", -1));
    EXPECT_FALSE(names.too_many()) << "a repeat is no name too many";
    EXPECT_FALSE(names.add("one more", -1));
    EXPECT_TRUE(names.too_many());
    names.clear();
    EXPECT_FALSE(names.too_many());
    EXPECT_TRUE(names.add("one more", -1));
}
