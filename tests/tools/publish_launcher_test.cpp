#include "tools/publish_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/text/utc_time.h"

#include "support/temp_dir.h"
#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"
#include "support/test_keys.h"
#include "support/sha256_hex.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::sha256_hex;
using namespace dunmarr::tools;

namespace {

class PublishLauncher : public ::testing::Test {
  protected:
    TempDir dir;
    const fs::path record = dir / "www/launcher.json";
    const fs::path linux_exe = dir.write("build/dunmarr-launcher", "linux launcher", true);
    const fs::path windows_exe = dir.write("build/DunMarr.exe", "windows launcher");

    void SetUp() override { fs::create_directories(record.parent_path()); }

    PublishLauncherOptions options(const fs::path& exe, std::string version, std::string platform) {
        return {exe, record, std::move(version), std::move(platform), "bin", {}, {}, {}};
    }
    LauncherInfo read_back() {
        auto info = parse_launcher_info(read_bytes(record));
        EXPECT_TRUE(info.ok());
        return info.ok() ? *info : LauncherInfo{};
    }
};

TEST_F(PublishLauncher, AddsOrReplacesOnePlatformAndKeepsTheOthers) {
    ASSERT_TRUE(publish_launcher(options(windows_exe, "0.1.0", "windows-x64")).ok());
    ASSERT_TRUE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok());
    LauncherInfo info = read_back();
    EXPECT_EQ(info.version, "0.2.0");
    ASSERT_EQ(info.files.size(), 2u);
    EXPECT_EQ(info.files["windows-x64"].file,
              (ManifestFile{"bin/DunMarr.exe", 16, sha256_hex("windows launcher")}));
    EXPECT_EQ(info.files["linux-x64"].file,
              (ManifestFile{"bin/dunmarr-launcher", 14, sha256_hex("linux launcher")}));

    write_bytes(linux_exe, "linux launcher 2");
    auto opts = options(linux_exe, "0.3.0", "linux-x64");
    opts.base_url = "";
    ASSERT_TRUE(publish_launcher(opts).ok());
    info = read_back();
    EXPECT_EQ(info.version, "0.3.0");
    EXPECT_EQ(info.files["linux-x64"].file,
              (ManifestFile{"dunmarr-launcher", 16, sha256_hex("linux launcher 2")}));
    EXPECT_EQ(info.files["windows-x64"].file.path, "bin/DunMarr.exe");
    EXPECT_FALSE(fs::exists(record.string() + ".tmp"));
}

// As for the manifest: each record one more than the one it replaces (the
// time in seconds for the first), or what --sequence says; an expiry from now.
TEST_F(PublishLauncher, NumbersEachRecordAndDatesItsExpiry) {
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_TRUE(publish_launcher(options(linux_exe, "0.1.0", "linux-x64")).ok());
    const std::uint64_t first = *read_back().sequence;
    EXPECT_GE(first, static_cast<std::uint64_t>(before.time_since_epoch().count()));
    EXPECT_EQ(read_back().expires_at_utc, std::nullopt);

    auto opts = options(windows_exe, "0.1.0", "windows-x64");
    opts.expires_in = std::chrono::hours(24);
    ASSERT_TRUE(publish_launcher(opts).ok());
    EXPECT_EQ(read_back().sequence, first + 1);
    const auto expires = parse_utc_time(read_back().expires_at_utc.value_or(""));
    ASSERT_TRUE(expires);
    EXPECT_GE(*expires, before + std::chrono::hours(24));
    EXPECT_LE(*expires, before + std::chrono::hours(25));

    opts = options(linux_exe, "0.2.0", "linux-x64");
    opts.sequence = 7;
    ASSERT_TRUE(publish_launcher(opts).ok());
    EXPECT_EQ(read_back().sequence, 7u);
    EXPECT_EQ(read_back().expires_at_utc, std::nullopt) << "each publication sets its own expiry";
    opts.sequence = UINT64_MAX;
    ASSERT_TRUE(publish_launcher(opts).ok());
    EXPECT_FALSE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok())
        << "the sequence cannot go higher";
}

TEST_F(PublishLauncher, RefusesWhatTheLauncherWouldRefuse) {
    const struct {
        const char* name;
        std::function<void(PublishLauncherOptions&)> change;
    } cases[] = {
        {"version with a suffix", [](auto& o) { o.version = "0.2-beta"; }},
        {"upper-case V", [](auto& o) { o.version = "V0.2"; }},
        {"folder outside", [](auto& o) { o.base_url = "../bin"; }},
        {"absolute address", [](auto& o) { o.base_url = "http://cdn/bin"; }},
        {"no platform", [](auto& o) { o.platform = ""; }},
        {"missing executable", [this](auto& o) { o.executable = dir / "nothing"; }},
    };
    for (const auto& c : cases) {
        auto opts = options(linux_exe, "0.2.0", "linux-x64");
        c.change(opts);
        EXPECT_FALSE(publish_launcher(opts).ok()) << c.name;
        EXPECT_FALSE(fs::exists(record)) << c.name;
    }
    write_bytes(record, "{not json");
    EXPECT_FALSE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok());
    EXPECT_EQ(read_bytes(record), "{not json") << "a broken record is left for the operator";
}

TEST_F(PublishLauncher, TheCommandSignsTheWholeRecordWithEachKeyFile) {
    const test::TestKey first, second;
    const fs::path first_file = dir / "first.pem", second_file = dir / "second.pem";
    write_bytes(first_file, first.pem);
    write_bytes(second_file, second.pem);
    const fs::path out = dir / "out.txt";
    const std::string command = std::string(DUNMARR_CLI_PATH) + " publish-launcher " +
                                linux_exe.string() + " " + record.string() +
                                " --version 0.2.0 --platform linux-x64 --sign " +
                                first_file.string() + " --sign=" + second_file.string() + " >" +
                                out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const LauncherInfo info = read_back();
    const LauncherEntry& entry = info.files.at("linux-x64");
    // The entry's own signature, for launchers built with the former single-key setting.
    EXPECT_TRUE(verify_launcher_signature(first.public_key, entry.file.hash, entry.signature));
    // The record's exact bytes, signed by both keys.
    const std::string bytes = read_bytes(record);
    for (const auto* key : {&first, &second}) {
        const auto signers =
            check_signatures("launcher.json", bytes, read_bytes(dir / "www/launcher.json.sig"),
                             std::vector<std::string>{key->public_key});
        ASSERT_TRUE(signers.ok()) << signers.error().display_text();
    }
    EXPECT_NE(read_bytes(out).find("DUNMARR_TRUSTED_KEYS=" + first.public_key + ";" +
                                   second.public_key),
              std::string::npos);
    write_bytes(dir / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\n");
    const std::string bad = std::string(DUNMARR_CLI_PATH) + " publish-launcher " +
                            linux_exe.string() + " " + record.string() +
                            " --version 0.3.0 --platform linux-x64 --sign " +
                            (dir / "not-a-key.pem").string() + " 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 1);
    EXPECT_EQ(read_back().version, "0.2.0");

    const std::string usage = std::string(DUNMARR_CLI_PATH) + " publish-launcher " +
                              linux_exe.string() + " >/dev/null 2>&1";
    const int status = std::system(usage.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
