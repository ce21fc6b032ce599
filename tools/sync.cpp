/*
 * Brings a game folder in line with a published manifest from the command line, and for seeding
 * goes on sharing its files until interrupted. Both commands go through run_sync, which reads the
 * options, locks the folder, adds the folder's own settings, then sets up the interrupt watch, the
 * HTTP client and, if wanted, a peer session before it calls run_game_update. Progress events are
 * drawn on standard error, while results go to standard output. The watch has to exist before the
 * client and the peer session, and the objects are declared so that each is destroyed before those
 * it uses.
 */
#include "tools/sync.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/build_settings.h"
#include "core/base/constants.h"
#include "core/manifest/manifest_url.h"
#include "core/settings/local_settings.h"
#include "core/trust/ed25519.h"
#include "core/base/overloaded.h"
#include "core/text/diagnostic.h"
#include "core/text/format.h"
#include "core/text/utc_time.h"
#include "core/update/next_release.h"
#include "core/update/update_run.h"
#include "platform/ca_bundle.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/instance_lock.h"
#include "platform/shortcut_folders.h"
#include "platform/text.h"

namespace dunmarr::tools {

namespace {

constexpr char kUsage[] =
    "usage: dunmarr-cli sync [--full-check] [--parallel N] [--limit-rate R]\n"
    "                        [--p2p [--listen ADDRESS]... [--upload-limit R] [--local-as-remote]\n"
    "                        [--peer ADDRESS]... [--no-local-discovery]]\n"
    "                        [--trusted-key HEX]... MANIFEST_URL GAME_DIR\n"
    "  --p2p              files the manifest publishes with a torrent come from other\n"
    "                     players and the servers at once; this shows the others your\n"
    "                     address and the files you fetch (where no peer session can\n"
    "                     start, every file comes from the servers)\n"
    "  --listen ADDRESS   the address and port to listen on and connect from\n"
    "                     (127.0.0.5:6881; default: every interface, any port)\n"
    "  --upload-limit R   at most R bytes a second sent to other players, as --limit-rate\n"
    "  --local-as-remote  players on the local network under the limits like any other\n"
    "  --peer ADDRESS     a player to connect to at once (IP:PORT), besides those found\n"
    "  --no-local-discovery  no looking for players on the local network (multicast);\n"
    "                     for runs confined to one machine, as tests and benchmarks\n"
    "  --limit-rate R     at most R bytes a second for all downloads together: a number\n"
    "                     with K, M or G (1024 each), at least 64K (5M: 5 MiB a second);\n"
    "                     0 for none, whatever the game folder's settings say\n"
    "  --trusted-key HEX  an Ed25519 public key (64 hexadecimal digits) that must have\n"
    "                     signed the manifest, as launchers built with it check; the\n"
    "                     keys this build trusts are trusted too\n"
    "  A launcher or another sync working on GAME_DIR makes it end at once.\n"
    "  Once GAME_DIR is up to date, the coming release announced beside MANIFEST_URL\n"
    "  (version.next.json), if any, is fetched ahead into GAME_DIR/.launcher-next.\n";

// "5M", "640K", "1G" or a plain number of bytes, at least 64 KiB, or "0" for
// no limit; nullopt for anything else.
std::optional<std::uint64_t> rate_text(std::string_view text) {
    // The unit letter is cut off and the rest must be a whole number: "5M" gives 5 * 1048576 =
    // 5242880. "5MB" ends in no unit letter, so it is read as plain bytes and fails at the "M".
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K': case 'k': unit = 1024; break;
            case 'M': case 'm': unit = 1024 * 1024; break;
            case 'G': case 'g': unit = 1024 * 1024 * 1024; break;
            default: break;
        }
        if (unit > 1) text.remove_suffix(1);
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // "K" alone leaves nothing to parse and is refused. The division tests for overflow before
    // count * unit is computed, so the product in the last test is exact. "63K" is 64512, below
    // 65536, and is refused, while 0 passes as no limit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        count > UINT64_MAX / unit || (count != 0 && count * unit < 64 * 1024))
        return std::nullopt;
    return count * unit;
}

// 64 hexadecimal digits, in lower case; nullopt for anything else.
std::optional<std::string> public_key_text(std::string_view text) {
    if (text.size() != kPublicKeyHexDigits) return std::nullopt;
    std::string key;
    for (const char c : text) {
        // Only A to F are folded, by offset, so the result does not depend on the locale; every
        // other character reaches the digit test unchanged.
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f')))
            return std::nullopt;
        key += lower;
    }
    return key;
}

// A live progress line on standard error, redrawn in place.
class ProgressLine {
  public:
    // When disabled, no event is formatted and nothing is written, so output sent to a file holds
    // no control sequences from here.
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}

    // Turns one event into a line of text and draws it over the last one. The mutex covers both,
    // so two events, or an event and finish, cannot mix their output.
    void operator()(const ProgressEvent& event) {
        if (!enabled_) return;
        // The engine already sends at most about ten events a second.
        std::lock_guard lock(mutex_);
        draw(std::visit(
            Overloaded{
                [](const ProgressEvent::CheckingForUpdates&) {
                    // std::visit needs the same return type from every handler, so this one has to
                    // make a std::string and not return the literal.
                    return std::string("checking for updates");
                },
                [](const ProgressEvent::CheckingFiles& e) {
                    // With nothing to check the bar is full, which also avoids dividing by zero.
                    return bar(e.total ? double(e.done) / double(e.total) : 1.0) +
                           " checking files " + std::to_string(e.done) + "/" +
                           std::to_string(e.total);
                },
                [](const ProgressEvent::Downloading& e) {
                    // The bar follows bytes, while the numbers after it count files, so the two
                    // can advance at different rates.
                    std::string line =
                        bar(e.bytes_total ? double(e.bytes_done) / double(e.bytes_total) : 1.0);
                    line += (e.repairing ? " repairing " : " downloading ") +
                            std::to_string(e.file_number) + "/" +
                            std::to_string(e.file_total) + "  " + format_size(e.bytes_done) +
                            " / " + format_size(e.bytes_total);
                    // File name, speed and time left appear only when known, so the line can get
                    // shorter between events; draw clears what remains of the longer one.
                    if (!e.current_file.empty()) line += "  " + e.current_file;
                    if (e.speed > 0) line += "  " + format_speed(e.speed);
                    if (e.eta) line += "  " + format_eta(*e.eta);
                    return line;
                },
                [](const ProgressEvent::Busy& e) { return busy_line(e.left); },
            },
            event.detail));
    }

    void finish() {
        // Called once the run has returned, before any message is printed, so that the message
        // starts on an empty line. If nothing was drawn, the terminal is not touched.
        std::lock_guard lock(mutex_);
        if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
    }

  private:
    static std::string bar(double fraction) {
        constexpr int kWidth = 24;
        // Adding 0.5 rounds to the nearest cell, while the percentage below is cut down: 0.995
        // fills all 24 cells (24.38) but still reads 99%. The fraction has to lie between 0 and 1,
        // or the count of dashes would go below zero.
        const int filled = static_cast<int>(fraction * kWidth + 0.5);
        // Appended rather than "[" + ...: GCC 12 at -O3 reports a false -Wrestrict
        // overlap for a literal prepended to a temporary string.
        std::string text = "[";
        text.append(static_cast<std::size_t>(filled), '#')
            .append(static_cast<std::size_t>(kWidth - filled), '-')
            .append("] ")
            .append(std::to_string(static_cast<int>(fraction * 100)))
            .append("%");
        return text;
    }
    void draw(const std::string& line) {
        // "\r" goes back to the start of the line and "\033[K" clears it. Only the text passes
        // through escape_controls, since it can hold a file name from the manifest; the prefix has
        // to reach the terminal as it is.
        const std::string shown = "\r\033[K" + escape_controls(line);
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }

    const bool enabled_;
    // Guards drawn_ and the writes to standard error. It also makes the class impossible to copy,
    // so run_sync passes it on with std::ref and then calls finish on the same object.
    std::mutex mutex_;
    bool drawn_ = false;
};

// The first interruption (Ctrl+C, SIGTERM) pauses the run as the launcher's
// Pause does; a second one stops it at once.
class InterruptHandling {
  public:
    // Both references are kept by the callback, so the pause signal and the stop source must
    // outlive this object.
    InterruptHandling(PauseSignal& pause, std::stop_source& stop)
        : watch_([this, &pause, &stop](int count) {
              // Set before the run is told to pause or stop, so that run_sync finds signalled()
              // true when the run returns because of it.
              interrupted_ = true;
              if (count == 1)
                  pause.notify();
              else
                  stop.request_stop();
          }) {}
    bool signalled() const { return interrupted_; }

  private:
    // Written by the watch's callback and polled by run_sync without a lock, hence atomic.
    std::atomic<bool> interrupted_{false};
    // Has to come after interrupted_: members are built in order and destroyed in reverse, so the
    // flag exists for as long as the callback can use it.
    platform::InterruptWatch watch_;
};

constexpr char kSeedUsage[] =
    "usage: dunmarr-cli seed [--listen ADDRESS]... [--upload-limit R] [--local-as-remote]\n"
    "                        [--peer ADDRESS]... [--no-local-discovery] [--trusted-key HEX]...\n"
    "                        MANIFEST_URL GAME_DIR\n"
    "  Brings GAME_DIR in line with the manifest as sync --p2p does, then shares every\n"
    "  file the manifest publishes with a torrent with other players until Ctrl+C: for\n"
    "  an operator's seed box or a player's always-on machine. The options are sync's.\n";

}  // namespace

std::string busy_line(std::chrono::seconds left) {
    // Zero or less means the wait is over and the next request is due, so no count is shown; 5
    // seconds left gives "trying again in 5 s".
    if (left <= std::chrono::seconds(0)) return "asking the update server again";
    return "the update server is busy \u2014 trying again in " + std::to_string(left.count()) + " s";
}

namespace {

// sync, or with `seed` the seed command: the same run, then sharing until interrupted.
int run_sync(std::span<const std::string> args, bool seed) {
    // The exit status is 0 when done, 1 for a failed run, 2 for wrong arguments and 130 after an
    // interruption, the shell's usual value for Ctrl+C (128 + 2).
    const char* const usage = seed ? kSeedUsage : kUsage;
    UpdateOptions options;
    HttpClientOptions http;
    // Trusted authorities for https, as the launcher and the curl program read them.
    if (auto bundle = platform::env_raw("CURL_CA_BUNDLE"); bundle && !bundle->empty())
        http.ca_bundle = std::filesystem::path(*bundle);
    else if (auto found = platform::system_ca_bundle())
        http.ca_bundle = *found;
    // The build's keys go in first and --trusted-key adds to them, so the option cannot take a
    // built-in key away. Empty entries in the build's list are skipped.
    for (const std::string_view key : build::kTrustedKeys)
        if (!key.empty()) options.trusted_keys.emplace_back(key);
    options.state_folder = platform::user_state_folder();
    // Views into `args`, which therefore has to stay alive for the whole run.
    std::vector<std::string_view> positional;
    // The two `given` flags record that the command line spoke, so that the folder's settings do
    // not override it later. Seeding turns p2p on from the start.
    bool parallel_given = false, rate_given = false, p2p = seed;
    PeerOptions peer_options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--full-check") {
            options.full_check = true;
        } else if (arg == "--parallel" && i + 1 < args.size()) {
            char* end = nullptr;
            const long n = std::strtol(args[++i].c_str(), &end, 10);
            // Text after the number leaves `end` short of the terminator. An empty argument parses
            // as 0 and falls to the lower bound, and a number too large for long is clamped by
            // strtol and falls to the upper one.
            if (*end != '\0' || n < 1 || n > 64) {
                std::fputs("dunmarr-cli sync: --parallel takes a number from 1 to 64\n", stderr);
                return 2;
            }
            options.parallel_downloads = static_cast<unsigned>(n);
            parallel_given = true;
        } else if (arg == "--limit-rate" && i + 1 < args.size()) {
            const auto rate = rate_text(args[++i]);
            if (!rate) {
                std::fputs("dunmarr-cli sync: --limit-rate takes bytes a second, at least 64K "
                           "(such as 5M), or 0\n",
                           stderr);
                return 2;
            }
            // A 0 creates no limiter, yet rate_given is set all the same: that is how
            // "--limit-rate 0" switches off a limit from the folder's settings.
            if (*rate != 0) http.rate_limit = std::make_shared<RateLimit>(*rate);
            rate_given = true;
        } else if (arg == "--p2p" && !seed) {
            p2p = true;
        } else if (arg == "--listen" && i + 1 < args.size()) {
            peer_options.listen.push_back(args[++i]);
        } else if (arg == "--peer" && i + 1 < args.size()) {
            options.direct_peers.push_back(args[++i]);
        } else if (arg == "--no-local-discovery") {
            peer_options.local_discovery = false;
        } else if (arg == "--local-as-remote") {
            peer_options.local_as_remote = true;
        } else if (arg == "--upload-limit" && i + 1 < args.size()) {
            const auto rate = rate_text(args[++i]);
            if (!rate) {
                std::fputs(
                    "dunmarr-cli sync: --upload-limit takes bytes a second, at least 64K "
                    "(such as 1M), or 0\n",
                    stderr);
                return 2;
            }
            // Stored as a plain number, 0 included, unlike the download limit, which is an object
            // the client and the peer session share.
            peer_options.upload_limit = *rate;
        } else if (arg == "--trusted-key" && i + 1 < args.size()) {
            auto key = public_key_text(args[++i]);
            if (!key) {
                std::fputs("dunmarr-cli sync: --trusted-key takes 64 hexadecimal digits\n", stderr);
                return 2;
            }
            options.trusted_keys.push_back(std::move(*key));
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg.starts_with("--")) {
            // Also reached by an option that needs a value and comes last, and by --p2p under
            // seed, which is always peer-to-peer.
            std::fputs(usage, stderr);
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(usage, stderr);
        return 2;
    }

    auto url = parse_manifest_url(positional[0]);
    if (!url) {
        write_diagnostic("update failed: ", url.error().display_text());
        return 1;
    }
    options.manifest_url = std::move(*url);
    options.game_dir =
        std::filesystem::path(std::u8string(positional[1].begin(), positional[1].end()));
    // One run per game folder, launchers included; a lock that cannot be asked
    // for leaves the run to report what is wrong with the folder.
    std::error_code lock_error;
    // Held until run_sync returns, so through the fetch of the coming release and the whole time
    // of sharing as well.
    const platform::InstanceLock lock(options.game_dir, {}, lock_error);
    if (!lock_error && !lock.held()) {
        write_diagnostic("update failed: ", "another launcher or dunmarr-cli sync is working on " +
                                                platform::path_text(options.game_dir) +
                                                "; nothing was changed");
        return 1;
    }
    // The game folder's own settings, as the launcher's window sets them; the
    // command line's options win.
    const auto loaded = load_local_settings(options.game_dir);
    if (!loaded.problem.empty())
        write_diagnostic(std::string(kLocalConfigFileName) + ": ",
                         loaded.problem + "; the defaults are used");
    // Settings have to be merged before http_client is called, since the rate limit is part of the
    // options the client is made from.
    if (!parallel_given) options.parallel_downloads = loaded.settings.parallel_downloads;
    if (!rate_given && loaded.settings.rate_limit != 0)
        http.rate_limit = std::make_shared<RateLimit>(loaded.settings.rate_limit);
    // Must be set before the interrupt handling below, which takes a reference to the signal
    // itself.
    options.pause = std::make_shared<PauseSignal>();
    options.note = [](const std::string& line) { write_diagnostic("update: ", line); };

    // The signals are watched before the client's and the peer session's
    // threads start, so that those threads too leave Ctrl+C to the watch.
    std::stop_source stop;
    InterruptHandling signals(*options.pause, stop);
    // One client for the run, ended after it.
    auto client = http_client(http);
    if (!client) {
        write_diagnostic("update failed: ", client.error().display_text());
        return 1;
    }

    // One peer session for the run, when asked for; the run goes on without
    // one that cannot start, said once.
    std::unique_ptr<PeerSession> peers;
    if (p2p) {
        // The session gets the client's rate limit, so that downloads from servers and from
        // players count against one limit together.
        auto started = PeerSession::start(peer_options, (*client)->rate_limit());
        if (started) {
            peers = std::move(*started);
            // A plain pointer: `peers` keeps the ownership and stays alive until run_sync returns,
            // after the last use of the options.
            options.peers = peers.get();
            options.share = seed;
        } else if (seed) {
            // Without a session there is nothing to share, so for seed this is the end, where sync
            // carries on with the servers alone.
            write_diagnostic("seed failed: ", "no peer-to-peer: " + started.error());
            return 1;
        } else {
            write_diagnostic("update: ", "no peer-to-peer: " + started.error() +
                                             "; every file comes from the servers");
        }
    }

    ProgressLine progress(platform::stderr_is_terminal());
    auto result = run_game_update(**client, options, std::ref(progress), stop.get_token());
    progress.finish();

    if (!result) {
        // After an interruption the end of the run is reported as a pause, with status 130, and
        // not as a failed update.
        if (signals.signalled()) {
            std::fputs("paused; the same command continues where this one stopped\n", stderr);
            return 130;
        }
        write_diagnostic("update failed: ", result.error().display_text());
        return 1;
    }
    // What came over the network, not the files' sizes: a resumed or
    // repaired file costs only what it lacked.
    const auto count = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // Peer bytes are a part of bytes_fetched, not an addition to it: "3 files downloaded (5000
    // bytes fetched, 1200 bytes of them from players)". The part is shown whenever a session ran,
    // even at 0 bytes.
    const std::string players =
        peers ? ", " + count(result->bytes_from_peers, "byte", "bytes") + " of them from players"
              : std::string();
    std::printf("%s: %s downloaded (%s fetched%s)\n", result->version.c_str(),
                count(result->files_downloaded, "file", "files").c_str(),
                count(result->bytes_fetched, "byte", "bytes").c_str(), players.c_str());
    if (result->files_removed > 0)
        std::printf("%s no longer published removed\n",
                    count(result->files_removed, "file", "files").c_str());
    // Standard output may be buffered when it is not a terminal; the flush shows the result before
    // the fetch below, which can take long.
    std::fflush(stdout);
    // The coming release, when one is announced, is fetched ahead now.
    if (!signals.signalled() && result->manifest)
        if (auto next = fetch_next_release(**client, options, *result->manifest, stop.get_token()))
            std::printf(
                "%s is ready: %llu files (%llu bytes, %llu fetched now); it applies at %s\n",
                next->version.c_str(), static_cast<unsigned long long>(next->files),
                static_cast<unsigned long long>(next->bytes),
                static_cast<unsigned long long>(next->fetched),
                utc_time_text(next->activates_at).c_str());
    if (seed && !signals.signalled()) {
        // `peers` is set here: seed always asks for a session, and one that failed to start has
        // already ended the run.
        std::string addresses;
        for (const std::string& address : peers->listening()) addresses += " " + address;
        std::printf("sharing with other players on%s until Ctrl+C\n", addresses.c_str());
        std::fflush(stdout);
        while (!signals.signalled()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Ctrl+C is the normal way to end sharing, so it counts as success here. An interruption
        // before sharing began skips this block and gives 130 below.
        return 0;
    }
    return signals.signalled() ? 130 : 0;
}

}  // namespace

int sync_command(std::span<const std::string> args) {
    return run_sync(args, false);
}

int seed_command(std::span<const std::string> args) {
    return run_sync(args, true);
}

}  // namespace dunmarr::tools
