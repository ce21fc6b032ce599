/*
 * Checks how the launcher's inputs become its configuration: game folder, service and manifest
 * URLs, and proxies. The proxies come either from environment variables or from the system's own
 * setting, which parse_system_proxy turns into the form libcurl takes. Further tests use a
 * temporary folder to check when the game counts as installed, which takes either a folder given
 * outright or a state file. The last test covers reading environment variables as Unicode text or
 * as raw bytes.
 */
#include "core/launcher_config.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/build_settings.h"
#include "core/files/state.h"
#include "core/http/system_proxy.h"
#include "platform/environment.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

// Gives each test an empty folder of its own. dir_ is initialised from folder_, so folder_ has to
// be declared first.
class GameDir : public ::testing::Test {
  protected:
    const TempDir folder_;
    const fs::path dir_ = folder_.path();
};

TEST(LauncherConfig, PlacesFromTheInputs) {
    const fs::path exe = "/opt/dunmarr/launcher";
    struct Case {
        // The fields are filled by position. service_url comes last and has a default, so only the
        // cases that change it need to name it.
        const char* name;
        ConfigInputs inputs;
        fs::path game_dir;
        bool given;
        std::string manifest_url;
        std::string http_proxy;
        std::string service_url = build::kServiceBaseUrl;
    };
    const std::string service = build::kServiceBaseUrl;
    const std::string default_manifest = service + "/launcher/Dunmarr/version.json";
    // An override that is present but empty still counts as given: the game folder stays "" where
    // no override would yield ".", and an empty http_proxy beats the upper-case variable. Slashes
    // at the end of a service URL are dropped before the manifest path is added, so /a// becomes
    // /a; a lone "/" leaves nothing, and the default service is used. A manifest override is taken
    // as it stands, whatever the service URL.
    const Case cases[] = {
        {"executable's folder", {.executable = exe}, "/opt/dunmarr", false, default_manifest, ""},
        {"nothing known", {}, ".", false, default_manifest, ""},
        {"override unchanged",
         {.game_dir = "relative/dir", .executable = exe},
         "relative/dir",
         true,
         default_manifest,
         ""},
        {"empty override",
         {.game_dir = fs::path(), .executable = exe},
         "",
         true,
         default_manifest,
         ""},
        {"manifest override",
         {.manifest_url = "not checked here"},
         ".",
         false,
         "not checked here",
         ""},
        {"service override, slashes dropped",
         {.service_url = "http://127.0.0.1:9/a//"},
         ".",
         false,
         "http://127.0.0.1:9/a/launcher/Dunmarr/version.json",
         "",
         "http://127.0.0.1:9/a"},
        {"empty service override",
         {.service_url = "/"},
         ".",
         false,
         default_manifest,
         ""},
        {"both overrides", {.manifest_url = "m", .service_url = "s"}, ".", false, "m", "", "s"},
        {"HTTP_PROXY",
         {.upper_http_proxy = "http://proxy:3128"},
         ".",
         false,
         default_manifest,
         "http://proxy:3128"},
        {"http_proxy wins",
         {.http_proxy = "", .upper_http_proxy = "http://proxy:3128"},
         ".",
         false,
         default_manifest,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = resolve_config(c.inputs);
        EXPECT_EQ(config.game_dir, c.game_dir);
        EXPECT_EQ(config.game_dir_given, c.given);
        EXPECT_EQ(config.service_url, c.service_url);
        EXPECT_EQ(config.manifest_url, c.manifest_url);
        EXPECT_EQ(config.http.http_proxy, c.http_proxy);
    }
}

TEST(SystemProxy, TheSystemsTextsAsLibcurlsOptions) {
    struct Case {
        const char* proxy;
        const char* bypass;
        std::optional<ProxyChoice> expected;
    };
    const Case cases[] = {
        {"proxy:8080", "", ProxyChoice{"http://proxy:8080", "http://proxy:8080", ""}},
        {"http=web:80;https=secure:443;ftp=files:21", "",
         ProxyChoice{"http://web:80", "http://secure:443", ""}},
        {"HTTPS=secure:443", "", ProxyChoice{"", "http://secure:443", ""}},
        {"http=web:80 https=https://secure:443", "",
         ProxyChoice{"http://web:80", "https://secure:443", ""}},
        {"proxy:8080", "<local>;*.example.com; intranet;10.*;*",
         ProxyChoice{"http://proxy:8080", "http://proxy:8080", "example.com,intranet"}},
        {"ftp=files:21;socks=socks:1080", "", std::nullopt},
        {"", "example.com", std::nullopt},
        {"https=", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        const auto got = parse_system_proxy(c.proxy, c.bypass);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        // Past the check above both sides are empty or both are filled, so the comparisons below
        // never read an empty optional.
        if (!got) continue;
        EXPECT_EQ(got->http, c.expected->http);
        EXPECT_EQ(got->https, c.expected->https);
        EXPECT_EQ(got->no_proxy, c.expected->no_proxy);
    }
}

// A proxy variable, where one is set, wins over the system's setting.
TEST(SystemProxy, UsedOnlyWithoutAProxyVariable) {
    // upper_http_proxy is filled from the start, yet the system's setting is used until
    // proxy_variable is true: the flag decides, not the text.
    ConfigInputs inputs{.upper_http_proxy = "http://variable:3128",
                        .system_proxy = "system:8080",
                        .system_proxy_bypass = "*.example.com"};
    auto config = resolve_config(inputs);
    EXPECT_EQ(config.http.http_proxy, "http://system:8080");
    EXPECT_EQ(config.http.https_proxy, "http://system:8080");
    EXPECT_EQ(config.http.no_proxy, "example.com");
    inputs.proxy_variable = true;
    config = resolve_config(inputs);
    EXPECT_EQ(config.http.http_proxy, "http://variable:3128");
    // The two sources are not mixed. Once a variable counts, the system's https proxy and bypass
    // list are dropped, even though no variable supplies them.
    EXPECT_EQ(config.http.https_proxy, "");
    EXPECT_EQ(config.http.no_proxy, "");
}

TEST_F(GameDir, InstalledWhenGivenOrWithAStateFile) {
    EXPECT_TRUE(is_installed(resolve_config({.game_dir = dir_ / "missing"})))
        << "a given folder counts";
    // The game folder is taken from the executable's path, and no file called launcher has to
    // exist there.
    const auto config = resolve_config({.executable = dir_ / "launcher"});
    EXPECT_FALSE(is_installed(config));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next check. The same config then gives a new answer, since the disk is asked on each
    // call.
    std::ofstream(dir_ / ".launcher-state.json") << "{}";
    EXPECT_TRUE(is_installed(config)) << "looked at afresh";
}

TEST_F(GameDir, InstalledOnlyWithARegularStateFile) {
    EXPECT_FALSE(state_exists(dir_));
    fs::create_directory(dir_ / ".launcher-state.json");
    EXPECT_FALSE(state_exists(dir_)) << "a folder of that name does not count";
    // The folder has to go before a file can be created under the same name.
    fs::remove(dir_ / ".launcher-state.json");
    std::ofstream(dir_ / ".launcher-state.json") << "{}";
    EXPECT_TRUE(state_exists(dir_));
    EXPECT_FALSE(state_exists(dir_ / "missing"));
}

TEST(Environment, UnicodeValuesOnly) {
    {
        // The bytes c3 a9 are one accented letter in UTF-8 and come back unchanged. The block ends
        // the setting before the next one is made.
        ScopedEnv env("DUNMARR_TEST_VALUE", "ready \xc3\xa9");
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), "ready \xc3\xa9");
    }
    {
        ScopedEnv env("DUNMARR_TEST_VALUE", "");
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), "") << "an empty value is set";
    }
    // The last value has the shape of a three-byte sequence but would decode to U+D800, half of a
    // surrogate pair, which UTF-8 does not allow.
    for (const char* bad :
         {"\xff", "ready\xc3", "\xed\xa0\x80"}) {  // stray byte, cut sequence, surrogate
        ScopedEnv env("DUNMARR_TEST_VALUE", bad);
        EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::nullopt);
        EXPECT_EQ(platform::env_raw("DUNMARR_TEST_VALUE"), std::string(bad))
            << "the raw value stays usable";
    }
    // With nullopt the variable is removed for the test, unlike the empty string above, which
    // leaves it set.
    ScopedEnv unset("DUNMARR_TEST_VALUE", std::nullopt);
    EXPECT_EQ(platform::env_unicode("DUNMARR_TEST_VALUE"), std::nullopt);
}
