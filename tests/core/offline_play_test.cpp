/*
 * Checks when an installed release may still be played after an update run has failed. The fixture
 * publishes a release on a fake service and lets a real run install it, so the files and the state
 * file under test are what a run leaves behind. The tests then change the folder, the state or the
 * service and pass an error to offline_release. It names a version only when
 * failed_on_service_side accepts the error and the folder holds its recorded release whole, which
 * complete_release answers alone.
 */
#include "core/update/offline_play.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>

#include "core/files/state.h"
#include "core/manifest/manifest.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/file_time.h"
#include "support/quick_update.h"
#include "support/sha256_hex.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::Fault;
using Check = UpdateError::Untrusted::Check;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Wow.exe stands first, out of byte order, so the sorted list expected in the state is not just
// the published order. The half-way test also relies on it being entry 0.
const Files kRelease = {{"Wow.exe", std::string(3000, 'w')},
                        {"Data/common.MPQ", std::string(70000, 'c')},
                        {"Data/enUS/patch-enUS.MPQ", std::string(500, 'p')}};

// A game folder that a run brought to a published release.
class OfflinePlay : public ::testing::Test {
  protected:
    // Those in `kept` are marked as the player's.
    void publish(const Files& files, const std::string& version,
                 const std::set<std::string>& kept = {}) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [path, data] : files) {
            list.push_back(
                {{"path", path}, {"size", data.size()}, {"hash", test::sha256_hex(data)}});
            // The member is left out for the other files instead of being written as false.
            if (kept.contains(path)) list.back()["keep"] = true;
            // The address has to agree with baseUrl, taken relative to the manifest: "files"
            // beside /game/version.json gives /game/files/Wow.exe. Publishing again reuses these
            // addresses, so a changed file replaces the earlier content.
            service_.put("/game/files/" + path, data);
        }
        service_.put(
            "/game/version.json",
            nlohmann::json{{"version", version}, {"baseUrl", "files"}, {"files", list}}.dump());
    }
    // Returns the result unchecked, because some tests need the run to fail and go on to use its
    // error.
    UpdateResult<UpdateOutcome> run() {
        return run_game_update(
            *client_, test::quick_update_options(service_.url("/game/version.json"), game_),
            [](ProgressEvent) {});
    }
    // Also called by hand for each folder state, so it publishes the release again: an earlier
    // state may have left another manifest on the service.
    void SetUp() override {
        publish(kRelease, "3.3.5a-7");
        auto first = run();
        ASSERT_TRUE(first.ok()) << first.error().display_text();
    }

    FakeService service_;
    const TempDir folder_;
    // Built from folder_, which must therefore stay declared above it.
    const fs::path game_ = folder_.path() / "game";
    const std::unique_ptr<HttpClient> client_ = test::quick_update_client();
};

// Saves through save_state, so the file stays well formed and only the edited field can make the
// release unplayable. The damaged state file is a separate case, made by appending a raw byte.
void edit_state(const fs::path& game, const std::function<void(LocalState&)>& change) {
    LocalState state = load_state(game);
    change(state);
    ASSERT_TRUE(save_state(game, state).ok());
}

}  // namespace

// Which failures are the network's or the service's.
TEST(OfflinePlayFailures, OnlyTheServicesSide) {
    // What counts is whether the service failed to deliver, so even a 404 for the manifest is on
    // its side. A manifest that arrived but was refused is not, nor is a fault of the local disk
    // or of the downloaded bytes.
    const struct {
        const char* name;
        UpdateError error;
        bool service_side;
    } cases[] = {
        {"no connection", UpdateError::Http{"Could not connect to server"}, true},
        {"time-out", UpdateError::Http{"Timeout was reached"}, true},
        {"source too slow", UpdateError::Http{"every source sends too slowly"}, true},
        {"server error", UpdateError::HttpStatus{"https://x/version.json", 503}, true},
        {"too busy", UpdateError::HttpStatus{"https://x/version.json", 429}, true},
        {"manifest missing", UpdateError::HttpStatus{"https://x/version.json", 404}, true},
        {"not signed", UpdateError::Untrusted{Check::Signature, "version.json", ""}, false},
        {"older", UpdateError::Untrusted{Check::Rollback, "version.json", ""}, false},
        {"expired", UpdateError::Untrusted{Check::Expired, "version.json", ""}, false},
        {"malformed", UpdateError::Manifest{"bad SHA-256 for a"}, false},
        {"too large", UpdateError::TooLarge{1 << 20}, false},
        {"cannot write", UpdateError::Io{"/g/a", std::make_error_code(std::errc::io_error)}, false},
        {"disk full", UpdateError::DiskSpace{"/g", 10, 1}, false},
        {"wrong bytes", UpdateError::HashMismatch{"a"}, false},
        {"wrong length", UpdateError::SizeMismatch{"a", 2, 1}, false},
        {"paused", UpdateError::Paused{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failed_on_service_side(c.error), c.service_side) << c.name;
}

// The decision: failure kinds × what the folder holds.
TEST_F(OfflinePlay, FailureKindsByFolderStates) {
    const fs::path common = game_ / "Data" / "common.MPQ";
    const struct {
        const char* name;
        std::function<void()> change;
        bool playable;
    } folders[] = {
        {"the release whole", [] {}, true},
        {"with the player's own files beside it",
         [&] {
             std::ofstream(game_ / "Screenshot.jpg") << "mine";
             fs::create_directories(game_ / "Interface" / "AddOns");
         },
         true},
        {"with a file kept as the player's, changed by them",
         [&] {
             // The kept file is installed by a second run and then overwritten, so it no longer
             // matches what was published, and the release still counts as whole. The version
             // stays 3.3.5a-7 because the loop below expects that one for every playable folder.
             Files kept = kRelease;
             kept.emplace_back("WTF/Config.wtf", "SET realmList \"dunmarr\"\n");
             publish(kept, "3.3.5a-7", {"WTF/Config.wtf"});
             auto applied = run();
             ASSERT_TRUE(applied.ok()) << applied.error().display_text();
             std::ofstream(game_ / "WTF" / "Config.wtf") << "SET gxResolution \"1920x1080\"\n";
         },
         true},
        {"a file deleted", [&] { fs::remove(common); }, false},
        {"a file cut short", [&] { fs::resize_file(common, 100); }, false},
        {"a file written to since (same size)",
         [&] {
             // Sets the time back by one second and leaves size and content alone, so only the
             // modification time can give the change away.
             set_modified_ns(common,
                             static_cast<std::int64_t>(modified_ns(common)) - 1'000'000'000);
         },
         false},
        {"a folder in a file's place",
         [&] {
             // Something still exists at the path, so a test for mere existence would pass.
             fs::remove(common);
             fs::create_directory(common);
         },
         false},
        {"a record dropped",
         [&] { edit_state(game_, [](LocalState& s) { s.files.erase("Data/common.MPQ"); }); },
         false},
        {"no release listed (as an older launcher wrote it)",
         [&] { edit_state(game_, [](LocalState& s) { s.release_files.clear(); }); }, false},
        {"no release version",
         [&] { edit_state(game_, [](LocalState& s) { s.manifest_version.clear(); }); }, false},
        {"a listed path outside the game folder",
         [&] {
             // The path leads back to the real Wow.exe and carries its true record, so only the
             // form of the path can rule it out. Put at the front, it keeps the list in byte
             // order, as '.' sorts before 'D'.
             edit_state(game_, [](LocalState& s) {
                 s.files["../game/Wow.exe"] = s.files.at("Wow.exe");
                 s.release_files.insert(s.release_files.begin(), "../game/Wow.exe");
             });
         },
         false},
        {"no state file", [&] { fs::remove(game_ / ".launcher-state.json"); }, false},
        {"a damaged state file",
         [&] { std::ofstream(game_ / ".launcher-state.json", std::ios::app) << "x"; }, false},
    };
    const UpdateError service_side[] = {UpdateError::Http{"Timeout was reached"},
                                        UpdateError::HttpStatus{"https://x/version.json", 502}};
    // These must give no release even when the folder is whole.
    const UpdateError refused[] = {
        UpdateError::Untrusted{Check::Expired, "version.json", ""},
        UpdateError::Untrusted{Check::Signature, "version.json", ""},
        UpdateError::Io{game_, std::make_error_code(std::errc::io_error)}};
    for (const auto& f : folders) {
        SCOPED_TRACE(f.name);
        // Clears the files and the state together, so no change carries over into the next case
        // and the run installs from nothing.
        fs::remove_all(game_);
        SetUp();
        f.change();
        for (const UpdateError& e : service_side)
            EXPECT_EQ(offline_release(e, game_),
                      f.playable ? std::optional<std::string>("3.3.5a-7") : std::nullopt)
                << e.display_text();
        for (const UpdateError& e : refused)
            EXPECT_EQ(offline_release(e, game_), std::nullopt) << e.display_text();
    }
}

// A run records the release it applied, in byte order of the paths; the
// state file keeps it.
TEST_F(OfflinePlay, AnAppliedReleaseIsRecordedWithItsFiles) {
    const LocalState state = load_state(game_);
    EXPECT_EQ(state.manifest_version, "3.3.5a-7");
    EXPECT_EQ(state.release_files,
              (std::vector<std::string>{"Data/common.MPQ", "Data/enUS/patch-enUS.MPQ", "Wow.exe"}));
    EXPECT_EQ(complete_release(game_), "3.3.5a-7");
}

// The service down at the next start: the run fails on its side, nothing in
// the folder changed, and the release may be played.
TEST_F(OfflinePlay, ServiceDownLeavesTheReleasePlayable) {
    // Queued three times so that a repeated request for the manifest fails too.
    service_.fail("/game/version.json",
                  {Fault::http_status(500), Fault::http_status(500), Fault::http_status(500)});
    auto failed = run();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), UpdateError::Kind::HttpStatus);
    EXPECT_EQ(offline_release(failed.error(), game_), "3.3.5a-7");
}

// A newer release that stopped half-way leaves a folder of neither release:
// a file of the new one is in place, the others are the old one's.
TEST_F(OfflinePlay, AReleaseHalfDownloadedIsNotPlayable) {
    Files next = kRelease;
    // The same 3000 bytes in length, so the new Wow.exe differs from the old one in content only.
    next[0].second = std::string(3000, 'W');                       // Wow.exe changes
    next.emplace_back("Data/patch-4.MPQ", std::string(800, '4'));  // and a patch comes
    publish(next, "3.3.5a-8");
    service_.fail("/game/files/Data/patch-4.MPQ",
                  {Fault::http_status(500), Fault::http_status(500), Fault::http_status(500)});
    auto failed = run();
    ASSERT_FALSE(failed.ok());
    // With the failure shown to be the service's, the refusal below can only come from the state
    // of the folder.
    ASSERT_TRUE(failed_on_service_side(failed.error())) << failed.error().display_text();
    ASSERT_EQ(read_bytes(game_ / "Wow.exe"), next[0].second);  // the folder is a mix
    EXPECT_EQ(complete_release(game_), std::nullopt);
    EXPECT_EQ(offline_release(failed.error(), game_), std::nullopt);

    // Completed, the new release is the one offered.
    service_.clear_faults();
    // Needs the faults cleared first; this run starts from the mixed folder and brings in what is
    // still missing.
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(complete_release(game_), "3.3.5a-8");
}
