/*
 * Checks how the address of a manifest and the base address written in it become the download
 * address of a file. The manifest's address is parsed first, then joined with the base address
 * into a folder address, and the file's path is appended to that last; each result feeds the next
 * call. Bad input comes back as an error value rather than an exception, and its text is compared
 * in full or by prefix, so a change of wording shows up here.
 */
#include "core/manifest/manifest_url.h"

#include <gtest/gtest.h>

#include <string>

using namespace dunmarr;

namespace {

// An error of another kind yields text that starts with neither "manifest URL: " nor "bad URL: ",
// so the caller's comparison fails and prints what really came back.
std::string manifest_message(const UpdateError& error) {
    const auto* manifest = error.get_if<UpdateError::Manifest>();
    return manifest ? manifest->message : "not a Manifest error: " + error.display_text();
}

// EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion can only stand in a function
// returning void. After a failed parse the test goes on with an empty URL instead of dereferencing
// an error.
boost::urls::url manifest_address(const char* text) {
    auto url = parse_manifest_url(text);
    EXPECT_TRUE(url.ok()) << text;
    return url.ok() ? *url : boost::urls::url();
}

}  // namespace

TEST(ManifestUrl, ParsesAbsoluteAddressesOnly) {
    EXPECT_TRUE(parse_manifest_url("http://127.0.0.1:8741/launcher/Dunmarr/version.json").ok());
    for (const char* bad : {"", "not an address", "/launcher/version.json", "http://host/a b"}) {
        auto url = parse_manifest_url(bad);
        ASSERT_FALSE(url.ok()) << bad;
        EXPECT_TRUE(manifest_message(url.error()).starts_with("manifest URL: ")) << bad;
        // The prefix must be followed by a reason; the prefix by itself does not pass.
        EXPECT_GT(manifest_message(url.error()).size(), std::string("manifest URL: ").size())
            << bad;
    }
}

TEST(ManifestUrl, FilesBaseAndFileAddresses) {
    const struct {
        const char* manifest;
        const char* base_url;
        const char* path;
        const char* expected_base;
        const char* expected_file;
    } cases[] = {
        // The manifest's own folder; query and fragment of the manifest address are dropped.
        {"http://h:8741/launcher/Dunmarr/version.json?x=1#f", "", "Data/enUS/patch 3.MPQ",
         "http://h:8741/launcher/Dunmarr/",
         "http://h:8741/launcher/Dunmarr/Data/enUS/patch%203.MPQ"},
        {"http://h/launcher/Dunmarr/version.json", "files", "Data/enUS/patch 3.MPQ",
         "http://h/launcher/Dunmarr/files/",
         "http://h/launcher/Dunmarr/files/Data/enUS/patch%203.MPQ"},
        {"http://h/a/b/version.json", "../cdn", "x.MPQ", "http://h/a/cdn/", "http://h/a/cdn/x.MPQ"},
        {"http://h/a/b/version.json", "/root/", "x", "http://h/root/", "http://h/root/x"},
        // An absolute base replaces server and path, with "/" added when missing; its query is
        // kept.
        {"http://h/a/version.json", "https://cdn.example.org/game", "Wow.exe",
         "https://cdn.example.org/game/", "https://cdn.example.org/game/Wow.exe"},
        {"http://h/a/version.json", "https://cdn.example.org/game/?token=abc", "d/Wow.exe",
         "https://cdn.example.org/game/?token=abc/",
         "https://cdn.example.org/game/d/Wow.exe?token=abc/"},
        {"http://h/a/version.json", "//mirror.example.org/g", "w", "http://mirror.example.org/g/",
         "http://mirror.example.org/g/w"},
        {"http://h", "", "w", "http://h/", "http://h/w"},
        // Each segment is percent-encoded on its own; "/" stays a separator.
        {"http://h/v.json", "", "a?b/c#d/100%/x y+z/é", "http://h/",
         "http://h/a%3Fb/c%23d/100%25/x%20y+z/%C3%A9"},
        // One trailing empty segment is removed, not more.
        {"http://h/v.json", "a//", "x", "http://h/a//", "http://h/a//x"},
    };
    for (const auto& c : cases) {
        const auto manifest = manifest_address(c.manifest);
        auto base = files_base_url(manifest, c.base_url);
        // Fatal, since the lines below dereference the result.
        ASSERT_TRUE(base.ok()) << c.manifest << " + " << c.base_url << ": "
                               << base.error().display_text();
        // Compares the serialised text, so a differently encoded but equivalent address fails as
        // well.
        EXPECT_EQ(base->buffer(), c.expected_base) << c.manifest << " + " << c.base_url;
        EXPECT_EQ(file_url(*base, c.path).buffer(), c.expected_file) << c.path;
    }
}

TEST(ManifestUrl, BaseAddressErrors) {
    const struct {
        const char* manifest;
        const char* base_url;
        const char* message;  // exact, or a prefix when ending in ": "
    } cases[] = {
        {"http://h/a/version.json", "mailto:ops@example.org", "bad URL: URL cannot hold a path"},
        {"http://h/a/version.json", "data:text/plain,x", "bad URL: URL cannot hold a path"},
        {"mailto:ops@example.org", "", "bad URL: URL cannot hold a path"},
        {"urn:isbn:0451450523", "files", "bad URL: URL cannot hold a path"},
        {"http://h/a/version.json", "http://bad host/", "bad URL: "},
        {"http://h/a/version.json", "files with spaces", "bad URL: "},
    };
    for (const auto& c : cases) {
        // The mailto and urn manifests parse without complaint as absolute addresses; it is the
        // joining that must refuse them, as they have no path to extend.
        auto base = files_base_url(manifest_address(c.manifest), c.base_url);
        ASSERT_FALSE(base.ok()) << c.base_url << " -> " << base->buffer();
        const std::string message = manifest_message(base.error());
        const std::string expected = c.message;
        // For these rows the wording after the prefix is left open, but some detail has to be
        // there.
        if (expected.ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(expected)) << message;
            EXPECT_GT(message.size(), expected.size()) << message;
        } else {
            EXPECT_EQ(message, expected) << c.manifest << " + " << c.base_url;
        }
    }
}
