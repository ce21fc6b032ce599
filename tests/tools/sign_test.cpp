/*
 * Checks that sign_again gives a published document a new sequence, expiry and signature without
 * the files it describes. The renewal tests write a document, call sign_again with a fixed clock
 * and the new key, then parse the file back and check the .sig beside it against that key alone.
 * The last test feeds it documents and options it has to refuse, and looks that nothing on disk
 * changed.
 */
#include "tools/sign.h"

#include <gtest/gtest.h>

#include "core/base/build_settings.h"
#include "core/manifest/manifest.h"
#include "core/self_update/launcher_record.h"
#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"
#include "tools/publish.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::tools;

namespace {

// The fixed time behind both clocks, so sequences and expiries can be compared exactly.
constexpr std::uint64_t kNow = 1'800'000'000;

class Sign : public ::testing::Test {
  protected:
    TempDir dir;
    // Two keys, so that a signature left over from old_key cannot pass: expect_signed_by_new_key
    // offers only new_key's public half.
    const test::TestKey old_key, new_key;

    SignOptions options(const fs::path& document) {
        SignOptions o;
        o.document = document;
        o.keys = {{new_key.pem, new_key.public_key}};
        o.expires_in = std::chrono::days(30);
        o.clock = [] { return UtcSeconds(std::chrono::seconds(kNow)); };
        return o;
    }
    void expect_signed_by_new_key(const fs::path& document) {
        const auto signers = check_signatures("document", read_bytes(document),
                                              read_bytes(document.string() + ".sig"),
                                              std::vector<std::string>{new_key.public_key});
        EXPECT_TRUE(signers.ok()) << signers.error().display_text();
    }
};

// The manifest signed again without its game files, which are gone here:
// the same files, a higher sequence, a new expiry and signature.
TEST_F(Sign, RenewsAManifestWithoutTheGameFiles) {
    write_bytes(dir / "game/Wow.exe", "MZ");
    write_bytes(dir / "game/Data/a.MPQ", std::string(10000, 'a'));
    PublishOptions publish_options;
    publish_options.game_dir = dir / "game";
    publish_options.version = "3.3.5a-8";
    publish_options.block_size = 4096;
    publish_options.expires_in = std::chrono::days(1);
    publish_options.keys = {{old_key.pem, old_key.public_key}};
    // Publishing runs 500 seconds ahead of the signing clock, so the stored sequence, kNow + 500,
    // is already above the time sign_again sees.
    publish_options.clock = [] { return UtcSeconds(std::chrono::seconds(kNow + 500)); };
    const fs::path manifest_file = dir / "www/version.json";
    fs::create_directories(manifest_file.parent_path());
    auto published = publish(publish_options, manifest_file);
    ASSERT_TRUE(published.ok()) << published.error();
    // The manifest lies in www, outside this folder, and outlives the removal. Signing that had to
    // hash the files again would fail from here on.
    fs::remove_all(dir / "game");

    auto renewed = sign_again(options(manifest_file));
    ASSERT_TRUE(renewed.ok()) << renewed.error();
    EXPECT_EQ(renewed->kind, "manifest");
    auto manifest = parse_manifest(read_bytes(manifest_file));
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->files, published->files);
    EXPECT_EQ(manifest->version, "3.3.5a-8");
    // The clock alone would give kNow, lower than the stored kNow + 500, so the result is the
    // stored sequence plus 1.
    EXPECT_EQ(manifest->sequence, kNow + 501)
        << "above the one it replaces, though the clock is behind";
    // The expiry counts 30 days from the signing clock itself, not from the raised sequence.
    EXPECT_EQ(manifest->expires_at_utc,
              utc_time_text(UtcSeconds(std::chrono::seconds(kNow)) + std::chrono::days(30)));
    expect_signed_by_new_key(manifest_file);
}

// The launcher record: the entries stay, each entry's own signature is the
// first key's, the record is signed whole.
TEST_F(Sign, RenewsALauncherRecord) {
    // The record starts at sequence 7 with an expiry long past at kNow, so an expired record has
    // to be renewable too.
    LauncherInfo record{"0.2.0",
                        {{"linux-x64", {{"bin/dunmarr-launcher", 5, std::string(64, 'b')}, "00"}}},
                        7,
                        "2020-01-01T00:00:00Z"};
    const fs::path record_file = dir / "launcher.json";
    write_bytes(record_file, launcher_info_json(record));
    auto renewed = sign_again(options(record_file));
    ASSERT_TRUE(renewed.ok()) << renewed.error();
    EXPECT_EQ(renewed->kind, "launcher record");
    auto info = parse_launcher_info(read_bytes(record_file));
    ASSERT_TRUE(info.ok());
    // Here 7 + 1 is far below the clock, so the clock sets the sequence.
    EXPECT_EQ(info->sequence, kNow);
    EXPECT_EQ(info->files.at("linux-x64").file, record.files.at("linux-x64").file);
    // The entry's signature is checked over the file's hash text, apart from the record's own
    // .sig; the old "00" has to be gone.
    EXPECT_TRUE(verify_launcher_signature(new_key.public_key, std::string(64, 'b'),
                                          info->files.at("linux-x64").signature));
    expect_signed_by_new_key(record_file);
}

TEST_F(Sign, RefusesWhatDoesNotReadAndWritesNothing) {
    Manifest bad_path;
    bad_path.version = "1";
    bad_path.files = {{"../outside", 1, std::string(64, 'a')}};
    Manifest expiring;
    expiring.version = "1";
    expiring.expires_at_utc = "2030-01-01T00:00:00Z";
    const struct {
        const char* name;
        std::string bytes;
        bool without_expiry = false;
        bool without_key = false;
        const char* error;
    } cases[] = {
        {"not JSON", "{not json", false, false, "neither a manifest ("},
        {"neither document", R"({"version": "1"})", false, false, "neither a manifest ("},
        {"a path a launcher refuses", manifest_json(bad_path), false, false,
         "is not a plain relative path"},
        {"too large", std::string(build::kMaxDocumentBytes + 1, ' '), false, false,
         "larger than a launcher takes"},
        {"an expiry, none given", manifest_json(expiring), true, false, "give --expires"},
        {"no key", manifest_json(expiring), false, true, "no signing key"},
    };
    for (const auto& c : cases) {
        const fs::path document = dir / "version.json";
        write_bytes(document, c.bytes);
        // Clears a signature an earlier case may have left, so the check at the end of the loop
        // speaks for this case alone.
        fs::remove(dir / "version.json.sig");
        SignOptions o = options(document);
        // A document that carries an expiry is refused when no new one is given, not renewed with
        // the old date or without one.
        if (c.without_expiry) o.expires_in.reset();
        if (c.without_key) o.keys.clear();
        auto renewed = sign_again(o);
        ASSERT_FALSE(renewed.ok()) << c.name;
        EXPECT_NE(renewed.error().find(c.error), std::string::npos)
            << c.name << ": " << renewed.error();
        EXPECT_EQ(read_bytes(document), c.bytes) << c.name;
        EXPECT_FALSE(fs::exists(dir / "version.json.sig")) << c.name;
    }
    EXPECT_FALSE(sign_again(options(dir / "missing.json")).ok());
}

}  // namespace
