// The sources of an update run: one source gives a whole file or a range of
// it; the pool hands out the healthy ones and sets aside those that fail.
#include "core/update/source_pool.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/download/file_source.h"
#include "support/fake_service.h"
#include "support/http_test_support.h"

using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::quick_client;

namespace {

CheckedManifest manifest_with(std::string base_url, std::vector<std::string> mirrors) {
    Manifest manifest;
    manifest.version = "1";
    manifest.base_url = std::move(base_url);
    manifest.mirrors = std::move(mirrors);
    auto checked = validate_manifest(std::move(manifest));
    EXPECT_TRUE(checked.ok()) << checked.error().display_text();
    return std::move(*checked);
}

const boost::urls::url kManifestUrl("https://example.org/game/manifest.json");

}  // namespace

// A whole file is asked for without a range; a range as the server's Range
// header, open at its end or closed; the answer comes through the handlers.
TEST(HttpSource, GivesTheWholeFileOrTheRangeAskedFor) {
    FakeService service;
    const std::string content = "0123456789abcdef";
    service.put("/files/Data/a.bin", content);
    auto client = quick_client();
    HttpSource source(*client, boost::urls::url(service.url("/files/")));
    EXPECT_EQ(source.address("Data/a b.bin"), service.url("/files/Data/a%20b.bin"));
    const struct {
        ByteRange range;
        std::optional<std::string> header;  // the Range sent; none for the whole file
        int status;
        std::string body;
    } cases[] = {
        {{0, std::nullopt}, std::nullopt, 200, content},
        {{10, std::nullopt}, "bytes=10-", 206, "abcdef"},
        {{2, 5}, "bytes=2-5", 206, "2345"},
        {{0, 0}, "bytes=0-0", 206, "0"},
    };
    for (const auto& c : cases) {
        std::string body;
        int status = 0;
        const HttpHandlers handlers{
            .on_head =
                [&](const HttpResponseHead& head) {
                    status = head.status;
                    return HttpVerdict::go_on();
                },
            .on_body =
                [&](std::span<const char> block) {
                    body.append(block.data(), block.size());
                    return HttpVerdict::go_on();
                }};
        auto response = source.get("Data/a.bin", c.range, handlers, {});
        ASSERT_TRUE(response.ok()) << response.error().message;
        const auto requests = service.requests("/files/Data/a.bin");
        ASSERT_FALSE(requests.empty());
        const auto& sent = requests.back();
        EXPECT_EQ(sent.has("Range"), c.header.has_value()) << c.range.first;
        if (c.header) {
            EXPECT_EQ(sent.get("Range"), *c.header);
        }
        EXPECT_EQ(status, c.status) << c.range.first;
        EXPECT_EQ(body, c.body) << c.range.first;
    }
    // A request sent ahead asks for the whole file, read later.
    auto call = source.send("Data/a.bin");
    ASSERT_NE(call, nullptr);
    std::string body;
    auto response = source.receive(*call,
                                   {.on_head = [](const HttpResponseHead&) { return HttpVerdict::go_on(); },
                                    .on_body =
                                        [&](std::span<const char> block) {
                                            body.append(block.data(), block.size());
                                            return HttpVerdict::go_on();
                                        }},
                                   {});
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(body, content);
    ASSERT_EQ(service.requests("/files/Data/a.bin").size(), 5u);
    EXPECT_FALSE(service.requests("/files/Data/a.bin").back().has("Range"));
    // A source of one address gives it for any path.
    HttpSource one(*client, service.url("/one.bin"));
    EXPECT_EQ(one.address("Data/a b.bin"), service.url("/one.bin"));
}

// The files go round the sources not set aside; whatever was set aside, a
// source is found while one is healthy.
TEST(PickHealthy, GoesRoundTheSourcesNotSetAside) {
    const struct {
        std::vector<bool> set_aside;
        std::vector<std::optional<std::size_t>> picks;  // for the indexes 0, 1, 2, …
    } cases[] = {
        {{false, false, false}, {0, 1, 2, 0}},
        {{false, true, false}, {0, 2, 0, 2}},
        {{true, true, false}, {2, 2, 2}},
        {{true, false, true, false}, {1, 3, 1}},
        {{true, true}, {std::nullopt, std::nullopt}},
        {{}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.picks.size(); ++i)
            EXPECT_EQ(pick_healthy(c.set_aside, i), c.picks[i])
                << "index " << i << " of " << c.set_aside.size() << " sources";
    }
}

// The base address first, then each mirror that is an address; one that is
// not is named once and left out; a base address that is invalid makes the
// pool unusable.
TEST(SourcePool, TakesTheBaseAddressThenTheMirrorsThatAreAddresses) {
    auto client = quick_client();
    std::vector<std::string> notes;
    SourcePool pool(*client, kManifestUrl,
                    manifest_with("", {"https://mirror.example.org/game/", "", "http://[::1"}), {},
                    nullptr, [&](const std::string& line) { notes.push_back(line); });
    ASSERT_FALSE(pool.unusable());
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.pick(0)->files->address("a.bin"), "https://example.org/game/a.bin");
    EXPECT_EQ(pool.pick(1)->name, "https://mirror.example.org/game/");
    EXPECT_EQ(pool.pick(1)->files->address("a.bin"), "https://mirror.example.org/game/a.bin");
    EXPECT_EQ(notes,
              (std::vector<std::string>{"mirror \"\" is not an address; not used",
                                        "mirror \"http://[::1\" is not an address; not used"}));

    SourcePool broken(*client, kManifestUrl, manifest_with("http://[::1", {}), {}, nullptr, {});
    EXPECT_TRUE(broken.unusable());
}

// A source blamed for a file is set aside once, with one line, and no longer
// handed out; one too slow beside the others is kept when it is the last
// one left.
TEST(SourcePool, SetsAsideWhatFailsButKeepsTheLastSlowOne) {
    auto client = quick_client();
    std::vector<std::string> notes;
    SourcePool pool(*client, kManifestUrl, manifest_with("", {"https://mirror.example.org/"}), {},
                    nullptr, [&](const std::string& line) { notes.push_back(line); });
    ASSERT_EQ(pool.size(), 2u);
    SourcePool::Source& base = *pool.pick(0);
    SourcePool::Source& mirror = *pool.pick(1);
    EXPECT_TRUE(pool.others_healthy());

    pool.blame(base, UpdateError::HttpStatus{"https://example.org/game/a.bin", 200});
    pool.blame(base, UpdateError::HashMismatch{"a.bin"});  // already aside: no second line
    EXPECT_TRUE(base.set_aside);
    EXPECT_FALSE(pool.others_healthy());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pool.pick(i), &mirror);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(
        notes[0].starts_with("mirror https://example.org/game/ set aside for this run: "
                             "it does not honour range requests ("))
        << notes[0];

    pool.blame(mirror, UpdateError::Http{"too slow: it sends 1 kB/s where the others send 1 MB/s"});
    EXPECT_FALSE(mirror.set_aside);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1],
              "mirror https://mirror.example.org/ is slow but the last one left: asked again");

    pool.blame(mirror, UpdateError::Http{"connection refused"});
    EXPECT_TRUE(mirror.set_aside);
    EXPECT_EQ(pool.pick(0), nullptr);
}

// Which failures a source is to blame for, so that another may do better.
TEST(SourcePool, BlamesTheSourceForTransferFailuresOnly) {
    EXPECT_TRUE(is_source_failure(UpdateError::Http{"reset"}));
    EXPECT_TRUE(is_source_failure(UpdateError::HttpStatus{"u", 404}));
    EXPECT_TRUE(is_source_failure(UpdateError::HashMismatch{"a"}));
    EXPECT_TRUE(is_source_failure(UpdateError::SizeMismatch{"a", 1, 2}));
    EXPECT_FALSE(is_source_failure(UpdateError::Paused{}));
    EXPECT_FALSE(
        is_source_failure(UpdateError::Io{"a", std::make_error_code(std::errc::io_error)}));
}
