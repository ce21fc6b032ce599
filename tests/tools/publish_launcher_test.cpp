#include "tools/publish_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/text/utc_time.h"

#include "core/base/constants.h"
#include "core/trust/ed25519.h"
#include "core/trust/signed_document.h"
#include "support/fake_executables.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"
#include "tools/executable_version.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::sha256_hex;
using namespace dunmarr::tools;

namespace {

class PublishLauncher : public ::testing::Test {
  protected:
    TempDir dir;
    const fs::path record = dir / "www/launcher.json";
    const std::string linux_bytes = test::fake_elf("dunmarr-launcher-version=0.2.0");
    const std::string windows_bytes = test::fake_pe(0, 2, 0, 0);
    const fs::path linux_exe = dir.write("build/dunmarr-launcher", linux_bytes, true);
    const fs::path windows_exe = dir.write("build/DunMarr.exe", windows_bytes);
    UtcSeconds now{std::chrono::seconds(1'800'000'000)};

    void SetUp() override { fs::create_directories(record.parent_path()); }

    PublishLauncherOptions options(const fs::path& exe, std::string version, std::string platform) {
        PublishLauncherOptions o{exe, record, std::move(version), std::move(platform), "bin", {},
                                 {},  {}};
        o.clock = [this] { return now; };
        return o;
    }
    LauncherInfo read_back() {
        auto info = parse_launcher_info(read_bytes(record));
        EXPECT_TRUE(info.ok());
        return info.ok() ? *info : LauncherInfo{};
    }
};

TEST_F(PublishLauncher, AddsOrReplacesOnePlatformAndKeepsTheOthers) {
    auto published = publish_launcher(options(windows_exe, "0.2.0", "windows-x64"));
    ASSERT_TRUE(published.ok()) << published.error();
    ASSERT_TRUE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok());
    LauncherInfo info = read_back();
    EXPECT_EQ(info.version, "0.2.0");
    ASSERT_EQ(info.files.size(), 2u);
    EXPECT_EQ(info.files["windows-x64"].file,
              (ManifestFile{"bin/DunMarr.exe", windows_bytes.size(), sha256_hex(windows_bytes)}));
    EXPECT_EQ(info.files["linux-x64"].file,
              (ManifestFile{"bin/dunmarr-launcher", linux_bytes.size(), sha256_hex(linux_bytes)}));

    const std::string newer = test::fake_elf("dunmarr-launcher-version=0.3.0");
    write_bytes(linux_exe, newer);
    auto opts = options(linux_exe, "0.3.0", "linux-x64");
    opts.base_url = "";
    ASSERT_TRUE(publish_launcher(opts).ok());
    info = read_back();
    EXPECT_EQ(info.version, "0.3.0");
    EXPECT_EQ(info.files["linux-x64"].file,
              (ManifestFile{"dunmarr-launcher", newer.size(), sha256_hex(newer)}));
    EXPECT_EQ(info.files["windows-x64"].file.path, "bin/DunMarr.exe");
    EXPECT_FALSE(fs::exists(record.string() + ".tmp"));
}

// As for the manifest: each record the time in seconds, or one more than the
// one it replaces when that is higher, or what --sequence says; an expiry from now.
TEST_F(PublishLauncher, NumbersEachRecordAndDatesItsExpiry) {
    ASSERT_TRUE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok());
    EXPECT_EQ(read_back().sequence, 1'800'000'000u);
    EXPECT_EQ(read_back().expires_at_utc, std::nullopt);

    auto opts = options(windows_exe, "0.2.0", "windows-x64");
    opts.expires_in = std::chrono::hours(24);
    ASSERT_TRUE(publish_launcher(opts).ok());
    EXPECT_EQ(read_back().sequence, 1'800'000'001u) << "the same second: one above";
    EXPECT_EQ(read_back().expires_at_utc, utc_time_text(now + std::chrono::hours(24)));

    opts = options(linux_exe, "0.2.0", "linux-x64");
    opts.sequence = 7;
    ASSERT_TRUE(publish_launcher(opts).ok());
    EXPECT_EQ(read_back().sequence, 7u);
    EXPECT_EQ(read_back().expires_at_utc, std::nullopt) << "each publication sets its own expiry";
    // A record restored from a backup: the time, not one above the backup's.
    ASSERT_TRUE(publish_launcher(options(linux_exe, "0.2.0", "linux-x64")).ok());
    EXPECT_EQ(read_back().sequence, 1'800'000'000u);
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

// The version published is the one the executable carries, for a platform a
// launcher is built for: a 0.4.0 launcher published as 0.5.0 would be fetched
// by every 0.4.0 launcher at every start.
TEST_F(PublishLauncher, TheVersionAndPlatformMustBeTheExecutables) {
    const struct {
        const char* name;
        std::string bytes;
        const char* version;
        const char* platform;
        const char* error;  // a part of it; nullptr: published
    } cases[] = {
        {"linux, its version", test::fake_elf("dunmarr-launcher-version=0.4.0"), "0.4.0",
         "linux-x64", nullptr},
        {"windows, its version", test::fake_pe(0, 4, 0, 0), "0.4.0", "windows-x64", nullptr},
        {"windows, four pieces", test::fake_pe(0, 4, 0, 0), "0.4.0.0", "windows-x64", nullptr},
        {"linux, another version", test::fake_elf("dunmarr-launcher-version=0.4.0"), "0.5.0",
         "linux-x64", "is version 0.4.0, not 0.5.0"},
        {"windows, another version", test::fake_pe(0, 4, 0, 0), "0.5.0", "windows-x64",
         "is version 0.4.0.0, not 0.5.0"},
        {"unknown platform", test::fake_elf("dunmarr-launcher-version=0.4.0"), "0.4.0",
         "linux-arm64",
         "unknown platform key 'linux-arm64' (launchers are built for linux-x64, windows-x64)"},
        {"a Windows file for Linux", test::fake_pe(0, 4, 0, 0), "0.4.0", "linux-x64",
         "not an x86-64 Linux executable"},
        {"a Linux file for Windows", test::fake_elf("dunmarr-launcher-version=0.4.0"), "0.4.0",
         "windows-x64", "not a Windows executable"},
        {"32-bit Windows", test::fake_pe(0, 4, 0, 0, 0x14c), "0.4.0", "windows-x64",
         "not an x64 Windows executable"},
        {"no version in it", test::fake_elf("something else"), "0.4.0", "linux-x64",
         "carries no launcher version"},
        {"two versions in it",
         test::fake_elf("dunmarr-launcher-version=0.4.0") +
             test::fake_elf("dunmarr-launcher-version=0.5.0"),
         "0.4.0", "linux-x64", "two launcher versions (0.4.0, 0.5.0)"},
    };
    for (const auto& c : cases) {
        fs::remove(record);
        write_bytes(linux_exe, c.bytes);
        auto published = publish_launcher(options(linux_exe, c.version, c.platform));
        if (!c.error) {
            EXPECT_TRUE(published.ok()) << c.name << ": " << published.error();
            continue;
        }
        ASSERT_FALSE(published.ok()) << c.name;
        EXPECT_NE(published.error().find(c.error), std::string::npos)
            << c.name << ": " << published.error();
        EXPECT_FALSE(fs::exists(record)) << c.name;
    }
}

// The build embeds its version where publish-launcher finds it: this build's
// dunmarr-cli carries it as the launcher does.
TEST(ExecutableVersion, TheBuildEmbedsItsVersion) {
    auto version = executable_version(DUNMARR_CLI_PATH, "linux-x64");
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->text, kLauncherVersion);
}

// Every image cut short, and damaged in each field the reader follows, is
// an error and never a read outside the image.
TEST(ExecutableVersion, ADamagedVersionResourceIsAnError) {
    const std::string image = test::fake_pe(1, 2, 3, 4);
    auto whole = pe_product_version(image);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->text, "1.2.3.4");
    for (std::size_t size = 0; size < image.size(); ++size)
        EXPECT_FALSE(pe_product_version(std::string(image, 0, size)).ok()) << size;
    const struct {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        int width;
    } damages[] = {
        {"PE header beyond the file", 0x3C, 0xFFFFFFF0u, 4},
        {"unknown optional header", 0x58, 0x30b, 2},
        {"no resource directory", 0x58 + 108, 2, 4},
        {"resources outside every section", 0x58 + 128, 0x9000, 4},
        {"section beyond the file", 0x148 + 20, 0x7FFFFFFFu, 4},
        {"no RT_VERSION", 0x200 + 0x10, 3, 4},
        {"type entry not a folder", 0x200 + 0x14, 0x18, 4},
        {"language entry a folder", 0x200 + 0x30 + 0x14, 0x80000048u, 4},
        {"data outside the section", 0x200 + 0x48, 0x5000, 4},
        {"data too large", 0x200 + 0x4C, 1u << 20, 4},
        {"wrong key", 0x200 + 0x58 + 6, 'W', 2},
        {"wrong signature", 0x200 + 0x58 + 40, 0xFEEF04BCu, 4},
        {"short value", 0x200 + 0x58 + 2, 20, 2},
    };
    for (const auto& d : damages) {
        std::string damaged = image;
        test::put_le(damaged, d.at, d.value, d.width);
        EXPECT_FALSE(pe_product_version(damaged).ok()) << d.name;
    }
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
