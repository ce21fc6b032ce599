// https against nginx on loopback with a self-signed certificate: refused as a
// network error while its authority is not trusted, fetched once it is
// trusted through the environment (CURL_CA_BUNDLE).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/files/sha256.h"
#include "core/http/fetch.h"
#include "core/launcher_config.h"
#include "support/nginx_server.h"
#include "support/sha256_hex.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using namespace dunmarr::test;

namespace {

// The same certificate is tried in three steps, each depending on the one server started here: the
// library with default trust, the library with a configured bundle, then the command-line program
// in both states.
TEST(Tls, SelfSignedServerIsRefusedUntilItsAuthorityIsTrusted) {
    const auto nginx = NginxServer::binary();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    // run_shell gives the exit status first and the output second, so a shell that finds no
    // openssl yields a nonzero status and the test is skipped, not failed.
    if (run_shell("openssl version").first != 0)
        GTEST_SKIP() << "the openssl program is not installed";

    TempDir dir;
    const fs::path cert = dir / "server.pem", key = dir / "server.key";
    const auto made = run_shell(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
        "'/CN=DunMarr test service' -addext 'subjectAltName=IP:127.0.0.1' "
        "-keyout " +
        key.string() + " -out " + cert.string());
    ASSERT_EQ(made.first, 0) << made.second;

    const std::string content = "game data over https";
    write_bytes(dir / "www/files/a.txt", content);
    write_bytes(
        dir / "www/version.json",
        nlohmann::json{
            {"version", "tls-1"},
            {"baseUrl", "files"},
            {"files",
             {{{"path", "a.txt"}, {"size", content.size()}, {"hash", sha256_hex(content)}}}}}
            .dump());
    const int port = NginxServer::free_port();
    NginxServer server(*nginx, dir / "www",
                       "listen 127.0.0.1:" + std::to_string(port) + " ssl;\n    ssl_certificate " +
                           cert.string() + ";\n    ssl_certificate_key " + key.string() + ";");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/version.json";
    // Takes the place of the pause between attempts: true means go on, so a retried network error
    // costs no time.
    const auto no_wait = [](std::chrono::seconds, std::stop_token) { return true; };

    // The system's roots only: a network error naming the certificate.
    auto plain = http_client();
    ASSERT_TRUE(plain.ok());
    auto refused = fetch_bytes(**plain, url, {}, no_wait);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), UpdateError::Kind::Http);
    EXPECT_NE(refused.error().display_text().find("certificate"), std::string::npos)
        << refused.error().display_text();

    // The authority trusted through the launcher's configuration.
    ConfigInputs inputs;
    // A self-signed certificate is its own authority, so the server's file serves as the bundle
    // too.
    inputs.ca_bundle = cert;
    auto trusting = http_client(resolve_config(inputs).http);
    ASSERT_TRUE(trusting.ok());
    auto fetched = fetch_bytes(**trusting, url, {}, no_wait);
    ASSERT_TRUE(fetched.ok()) << fetched.error().display_text();

    // The same through the environment of dunmarr-cli sync.
    const std::string sync = std::string(DUNMARR_CLI_PATH) + " sync " + url + " ";
    // env -u drops both variables, so a bundle set on the test machine cannot make this run
    // succeed. It syncs into game0, which keeps game1 untouched for the run that must download.
    const auto untrusted =
        run_shell("env -u CURL_CA_BUNDLE -u SSL_CERT_FILE " + sync + (dir / "game0").string());
    EXPECT_EQ(untrusted.first, 1) << untrusted.second;
    EXPECT_NE(untrusted.second.find("update failed: network error: "), std::string::npos)
        << untrusted.second;
    const auto trusted =
        run_shell("env CURL_CA_BUNDLE=" + cert.string() + " " + sync + (dir / "game1").string());
    EXPECT_EQ(trusted.first, 0) << trusted.second;
    EXPECT_EQ(read_bytes(dir / "game1" / "a.txt"), content);
}

}  // namespace
