// Signed manifests: what a launcher that trusts keys takes, what it refuses,
// and that a refusal leaves the game folder as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/files/state.h"
#include "core/manifest/manifest_url.h"
#include "core/text/utc_time.h"
#include "core/trust/signed_document.h"
#include "core/trust/accepted_records.h"
#include "core/trust/signed_manifest.h"
#include "core/update/update_run.h"
#include "support/fake_service.h"
#include "support/file_time.h"
#include "support/sha256_hex.h"
#include "support/quick_update.h"
#include "support/temp_dir.h"
#include "support/test_keys.h"

namespace fs = std::filesystem;
using namespace dunmarr;
using dunmarr::test::FakeService;
using dunmarr::test::signature_document;
using dunmarr::test::TestKey;
using Check = UpdateError::Untrusted::Check;

namespace {

// Made once: key generation is the slow part of these tests.
const TestKey& publisher() {
    // A function-local static is made at the first call and lives to the end of the process, so
    // the pointers that tests pass on as &publisher() stay valid, and every test signs with the
    // same key.
    static const TestKey key;
    return key;
}
// Signs documents in these tests but is in no run's trusted list, so its signatures must not
// count.
const TestKey& stranger() {
    static const TestKey key;
    return key;
}
// The key a launcher moves to: trusted in place of the publisher's, or beside it where only one of
// the two has signed.
const TestKey& next_publisher() {
    static const TestKey key;
    return key;
}

// Rounded down to whole seconds before the offset is added. A negative offset gives a moment
// already past, as in utc_in(-1 minute) for an expired manifest.
std::string utc_in(std::chrono::seconds from_now) {
    return utc_time_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                         from_now);
}

}  // namespace

TEST(SignatureDocument, ReadsOnlyWellFormedSignatures) {
    // The accepted lengths are 64 characters for a key and 128 for a signature; the rows below
    // break one property at a time, such as 127 characters for the short signature.
    const std::string key(64, 'a'), sig(128, 'b');
    const auto one = [&](const std::string& k, const std::string& s) {
        return R"({"signatures":[{"key":")" + k + R"(","sig":")" + s + R"("}]})";
    };
    // An empty error marks a row that must parse; otherwise it is a part of the expected message.
    // The truncated row keeps 90 characters: 23 up to the key's opening quote, 64 of key, then
    // quote, comma and quote, so the text ends just as the name "sig" would begin.
    const struct {
        std::string name;
        std::string text;
        std::string error;  // empty: accepted
    } cases[] = {
        {"one", one(key, sig), ""},
        {"unknown members skipped",
         R"({"v":2,"signatures":[{"key":")" + key + R"(","sig":")" + sig + R"(","alg":"x"}]})",
         ""},
        {"upper-case key", one(std::string(64, 'A'), sig), "member \"key\" in signatures[0]"},
        {"short signature", one(key, sig.substr(1)), "member \"sig\" in signatures[0]"},
        {"no signatures", R"({"signatures":[]})", "array of 1 to 16"},
        {"not an array", R"({"signatures":{}})", "array of 1 to 16"},
        {"missing", R"({})", "missing member \"signatures\""},
        {"repeated member", R"({"signatures":[],"signatures":[]})", "duplicate member"},
        {"repeated key in a signature",
         R"({"signatures":[{"key":")" + key + R"(","key":")" + key + R"(","sig":")" + sig +
             R"("}]})",
         "duplicate member"},
        {"truncated", one(key, sig).substr(0, 90), "parse error"},
        {"trailing data", one(key, sig) + "{}", "parse error"},
        {"not an object", "[]", "must be a JSON object"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_signature_document(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
            // Both accepted rows must give exactly this one signature, so the extra members "v"
            // and "alg" leave no trace in the result.
            EXPECT_EQ(*parsed, (std::vector<DocumentSignature>{{key, sig}})) << c.name;
        } else {
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_NE(parsed.error().find(c.error), std::string::npos)
                << c.name << ": " << parsed.error();
        }
    }
    // One more than the 16 the parser allows. Each element is the one accepted in the table; the
    // loop puts a comma before all but the first, and the closing brackets are added at the call.
    std::string seventeen = R"({"signatures":[)";
    for (int i = 0; i < 17; ++i) {
        if (i) seventeen += ',';
        seventeen += R"({"key":")" + key + R"(","sig":")" + sig + R"("})";
    }
    EXPECT_FALSE(parse_signature_document(seventeen + "]}").ok());
}

TEST(SignatureUrl, AppendsToThePathAndKeepsTheQuery) {
    const auto url = parse_manifest_url("http://h/launcher/Dunmarr/version.json?x=1");
    ASSERT_TRUE(url.ok());
    // The suffix goes on the path, before the question mark. Added to the end of the whole text it
    // would change the query to x=1.sig and ask for the manifest itself again.
    EXPECT_EQ(signature_url(*url).buffer(), "http://h/launcher/Dunmarr/version.json.sig?x=1");
    EXPECT_EQ(document_name(*url), "version.json");
}

// The checks after the signature: sequence and expiry against the folder's record.
TEST(SignedManifest, SequenceAndExpiryAgainstTheRecord) {
    // No signature is verified in this test, so made-up key texts will do: the function under test
    // only compares them.
    const std::string a(64, 'a'), b(64, 'b');
    const std::vector<std::string> trusted_a{a}, trusted_b{b};
    // Read once and passed in, so that the row expiring at exactly this second does not depend on
    // how long the test takes.
    const UtcSeconds now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Fills only the two members this check is about; the rest of the Manifest keeps its defaults.
    const auto manifest = [](std::optional<std::uint64_t> sequence,
                             std::optional<std::string> expires = std::nullopt) {
        Manifest m;
        m.sequence = sequence;
        m.expires_at_utc = std::move(expires);
        return m;
    };
    // The folder has accepted sequence 7 under key a, so 8 is higher, 7 equal and 6 lower in the
    // rows below.
    const SignedRecord accepted{7, {a}};
    // Sequence 6 appears twice: refused while key a is trusted, taken when only b is, because a
    // record made under a key no longer trusted does not bind. An expiry equal to now is already
    // expired, so a manifest holds only while its expiry lies ahead.
    const struct {
        const char* name;
        Manifest manifest;
        std::optional<SignedRecord> accepted;
        // A reference, not a copy: trusted_a and trusted_b must outlive the table.
        const std::vector<std::string>& trusted;
        std::optional<Check> refused;  // nullopt: taken, or a Manifest error when `invalid`
        bool invalid = false;
    } cases[] = {
        {"first signed manifest", manifest(1), std::nullopt, trusted_a, std::nullopt},
        {"higher", manifest(8), accepted, trusted_a, std::nullopt},
        {"equal", manifest(7), accepted, trusted_a, std::nullopt},
        {"lower", manifest(6), accepted, trusted_a, Check::Rollback},
        {"lower, but the record's key is no longer trusted", manifest(6), accepted, trusted_b,
         std::nullopt},
        {"no sequence", manifest(std::nullopt), std::nullopt, trusted_a, std::nullopt, true},
        {"expiry ahead", manifest(8, utc_time_text(now + std::chrono::hours(1))), accepted,
         trusted_a, std::nullopt},
        {"expired", manifest(8, utc_time_text(now - std::chrono::seconds(1))), accepted,
         trusted_a, Check::Expired},
        {"expires this second", manifest(8, utc_time_text(now)), accepted, trusted_a,
         Check::Expired},
        {"unreadable expiry", manifest(8, "tomorrow"), accepted, trusted_a, std::nullopt, true},
        {"expiry of the wrong type", manifest(8, ""), accepted, trusted_a, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // The third argument, the keys that signed, is trusted_a in every row, even where the
        // launcher trusts only b. It is also what the returned record must hold.
        const auto checked =
            check_signed_manifest("version.json", c.manifest, trusted_a, c.accepted, c.trusted, now);
        // Tested first, because an invalid row also has no refusal set and would otherwise be
        // taken for one that must succeed.
        if (c.invalid) {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error().kind(), UpdateError::Kind::Manifest) << c.name;
        } else if (c.refused) {
            ASSERT_FALSE(checked.ok()) << c.name;
            // The pointer is null when the error is of another kind, so it is asserted before its
            // check is read.
            const auto* untrusted = checked.error().get_if<UpdateError::Untrusted>();
            ASSERT_TRUE(untrusted) << c.name << ": " << checked.error().display_text();
            EXPECT_EQ(untrusted->check, *c.refused) << c.name;
        } else {
            ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.error().display_text();
            // The new record takes the manifest's own sequence, not the higher of the two: 6
            // replaces 7 in the row whose old key is no longer trusted. Reading the sequence is
            // valid here since the row without one is marked invalid.
            EXPECT_EQ(*checked, (SignedRecord{*c.manifest.sequence, trusted_a})) << c.name;
        }
    }
    const auto rollback =
        check_signed_manifest("version.json", manifest(6), trusted_a, accepted, trusted_a, now);
    EXPECT_EQ(rollback.error().display_text(),
              "version.json: sequence 6 is lower than 7, which this game folder accepted before");
}

namespace {

// A served game of one file, its manifest signed as each case says.
class TrustedUpdate : public ::testing::Test {
  protected:
    const std::string file_ = "the only file";

    // The version is derived from the sequence, "v3" for 3 and "v0" for none, so different
    // sequences also mean different versions. Sequence and expiry are left out of the document
    // altogether when not given, rather than written as null.
    std::string manifest(std::optional<std::uint64_t> sequence,
                         std::optional<std::string> expires = std::nullopt) const {
        nlohmann::ordered_json doc = {{"version", "v" + std::to_string(sequence.value_or(0))}};
        if (sequence) doc["sequence"] = *sequence;
        if (expires) doc["expiresAtUtc"] = *expires;
        doc["baseUrl"] = "files";
        doc["files"] = {{{"path", "a.bin"}, {"size", file_.size()}, {"hash", test::sha256_hex(file_)}}};
        return doc.dump();
    }
    // Without a signature the .sig address is left as it was, so a document served earlier in the
    // same test would still be there.
    void serve(const std::string& manifest_bytes, std::optional<std::string> signature) {
        service_.put("/game/version.json", manifest_bytes);
        if (signature) service_.put("/game/version.json.sig", *signature);
    }
    // The bytes are made once and then both signed and served: a signature covers exact bytes, not
    // the JSON they mean.
    void serve_signed(std::uint64_t sequence, std::initializer_list<const TestKey*> keys = {&publisher()}) {
        const std::string bytes = manifest(sequence);
        serve(bytes, signature_document(bytes, keys));
    }

    // Each call gets a client of its own, which lives until the run returns, so runs within a test
    // share only the folders and the service. An empty list of keys turns the signature check off.
    UpdateResult<UpdateOutcome> run(std::vector<std::string> trusted = {publisher().public_key}) {
        UpdateOptions o = test::quick_update_options(service_.url("/game/version.json"), game_);
        o.trusted_keys = std::move(trusted);
        o.state_folder = state_folder_;
        return run_game_update(*test::quick_update_client(), o, [](ProgressEvent) {});
    }

    // Sorted because a directory iterator promises no order. The game folder must exist by then,
    // since the iterator throws on a missing one; a caller therefore also shows that the run
    // created it.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(game_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Empty when the state file holds no record of a signed manifest.
    std::optional<SignedRecord> record() const { return load_state(game_).signed_manifest; }

    FakeService service_;
    // Declared before the two paths below, which are built from it in order of declaration. The
    // game and state folders lie side by side, so the copy of the record does not show up in
    // folder().
    const TempDir dir_;
    const fs::path game_ = dir_.path() / "game";
    std::optional<fs::path> state_folder_ = dir_.path() / "state";
};

}  // namespace

// Every manifest the trusted key does not vouch for is refused before it is
// read, and the game folder stays empty.
TEST_F(TrustedUpdate, RefusesWhatTheTrustedKeyDoesNotVouchFor) {
    // The file is there to be had, so the request count of 0 below means the run did not ask, not
    // that it could not have fetched it.
    service_.put("/game/files/a.bin", file_);
    const std::string bytes = manifest(3);
    std::string tampered = bytes;
    // Turns the version "v3" into "w3". The text is still a well-formed manifest of the same
    // length, so nothing but the signature can give the change away.
    tampered[tampered.find("v3")] = 'w';
    const std::string good = signature_document(bytes, {&publisher()});
    // The oversized row takes the closing three characters off a good document, adds 20000 spaces
    // and closes it again. It would still parse and verify, so it is the limit of 16384 bytes that
    // refuses it.
    const struct {
        const char* name;
        std::string manifest;
        std::optional<std::string> signature;  // nullopt: answered with 404; "403": with 403
        std::string detail;
    } cases[] = {
        {"tampered byte", tampered, good,
         "not signed by a trusted key; signatures by " + key_id(publisher().public_key) +
             " (does not verify)"},
        {"signed by another key", bytes, signature_document(bytes, {&stranger()}),
         "not signed by a trusted key; signatures by " + key_id(stranger().public_key) +
             " (not trusted)"},
        {"no signature document", bytes, std::nullopt, "no signature document: HTTP 404"},
        {"signature document refused", bytes, "403", "no signature document: HTTP 403"},
        {"oversized signature document", bytes,
         good.substr(0, good.size() - 3) + std::string(20000, ' ') + "]}\n",
         "no signature document: network error: response larger than 16384 bytes"},
        {"truncated signature document", bytes, good.substr(0, good.size() / 2),
         "unreadable signature document"},
        {"signature of an empty document", bytes, signature_document("", {&publisher()}),
         "(does not verify)"},
    };
    for (const auto& c : cases) {
        FakeService& service = service_;
        // The rows answered with a status also put some text here, but the fault set next is
        // served before it.
        serve(c.manifest, c.signature.value_or(""));
        // One fault answers one request. If the run asked a second time it would get the text put
        // above, and the detail would no longer name 404 or 403.
        if (!c.signature || *c.signature == "403")
            service.fail("/game/version.json.sig",
                         {test::Fault::http_status(c.signature ? 403 : 404)});
        auto result = run();
        ASSERT_FALSE(result.ok()) << c.name;
        const auto* untrusted = result.error().get_if<UpdateError::Untrusted>();
        ASSERT_TRUE(untrusted) << c.name << ": " << result.error().display_text();
        EXPECT_EQ(untrusted->check, Check::Signature) << c.name;
        EXPECT_EQ(untrusted->document, "version.json") << c.name;
        EXPECT_NE(untrusted->detail.find(c.detail), std::string::npos)
            << c.name << ": " << untrusted->detail;
        // Not even a state file is written, so a refusal leaves no sequence behind that could
        // affect a later run.
        EXPECT_EQ(folder(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(service.requests("/game/files/a.bin").size(), 0u) << c.name;
    }
}

TEST_F(TrustedUpdate, TakesAManifestThatAnyTrustedKeySigned) {
    service_.put("/game/files/a.bin", file_);
    // The signature of a key nobody trusts comes first and must not spoil the valid one after it.
    // In the same way, one of the two keys trusted below has not signed at all.
    serve_signed(3, {&stranger(), &publisher()});
    auto result = run({next_publisher().public_key, publisher().public_key});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(result->files_downloaded, 1u);
    EXPECT_EQ(read_bytes(game_ / "a.bin"), file_);
    // The record names only the key that both signed and is trusted. The stranger's is left out,
    // and so is the trusted key that did not sign.
    EXPECT_EQ(record(), (SignedRecord{3, {publisher().public_key}}));
}

TEST_F(TrustedUpdate, NeverGoesBackToAnOlderSequence) {
    service_.put("/game/files/a.bin", file_);
    serve_signed(5);
    ASSERT_TRUE(run().ok());
    // The exact bytes are kept for comparison, so even a rewrite of the state file with another
    // time or version would show after the refused run.
    const std::string state = read_bytes(game_ / ".launcher-state.json");

    serve_signed(4);
    // An empty folder where the launcher keeps its settings would go on a
    // manifest the folder takes; on a refused one it stays.
    fs::create_directory(game_ / "launcher.local.json");
    auto older = run();
    ASSERT_FALSE(older.ok());
    EXPECT_EQ(older.error().display_text(),
              "version.json: sequence 4 is lower than 5, which this game folder accepted before");
    EXPECT_EQ(read_bytes(game_ / ".launcher-state.json"), state) << "nothing changed";
    EXPECT_TRUE(fs::is_directory(game_ / "launcher.local.json")) << "nothing changed";

    serve_signed(5);
    EXPECT_TRUE(run().ok()) << "the same sequence again is fine";
    serve_signed(9);
    ASSERT_TRUE(run().ok());
    // Sequences need not be consecutive: from 5 the folder goes straight to 9.
    EXPECT_EQ(record()->sequence, 9u);

    // A launcher that no longer trusts the key behind the record (a key that
    // leaked, say) is not held back by it.
    serve_signed(2, {&next_publisher()});
    auto rotated = run({next_publisher().public_key});
    ASSERT_TRUE(rotated.ok()) << rotated.error().display_text();
    // The record drops from 9 to 2. The old one was made under the publisher's key, which this run
    // does not trust, so it no longer sets a lower bound.
    EXPECT_EQ(record(), (SignedRecord{2, {next_publisher().public_key}}));
}

// A server error on the signature document is the server's, not a forgery
// nor a missing signature: it is retried and reported as the status it is.
// A busy server (503, 429) is waited out, and the document taken.
TEST_F(TrustedUpdate, ServerErrorOnTheSignatureIsNotAForgery) {
    for (const std::uint16_t code : {500, 408}) {
        serve_signed(3);
        const test::Fault fault = test::Fault::http_status(code);
        // Three faults use up the attempts a run makes for this document. With only two, the third
        // attempt would get the good signature and the run would go on to the files.
        service_.fail("/game/version.json.sig", {fault, fault, fault});
        // The service's log runs on through both rounds, so the requests of this round are counted
        // as a difference.
        const std::size_t before = service_.requests("/game/version.json.sig").size();
        auto result = run();
        ASSERT_FALSE(result.ok()) << code;
        const auto* status = result.error().get_if<UpdateError::HttpStatus>();
        ASSERT_TRUE(status) << code << ": " << result.error().display_text();
        EXPECT_EQ(status->status, code);
        EXPECT_EQ(service_.requests("/game/version.json.sig").size() - before, 3u) << code;
        EXPECT_EQ(folder(), std::vector<std::string>{}) << code;
    }
    service_.put("/game/files/a.bin", file_);
    // Raised before each use, to 4 for status 503 and 5 for 429, so the record checked at the end
    // of a round can only come from that round's manifest.
    std::uint64_t sequence = 3;
    for (const std::uint16_t code : {503, 429}) {
        serve_signed(++sequence);
        const test::Fault fault = test::Fault::busy(code, "");
        // Four busy answers are one more than the three attempts after which a 500 ends the run,
        // which shows that waiting for a busy server does not use up those attempts.
        service_.fail("/game/version.json.sig", {fault, fault, fault, fault});
        auto result = run();
        ASSERT_TRUE(result.ok()) << code << ": " << result.error().display_text();
        EXPECT_EQ(record()->sequence, sequence) << code;
    }
}

// The sequence is on the disk before any file changes, so a run that fails
// later still never takes an older manifest again.
TEST_F(TrustedUpdate, KeepsTheSequenceEvenWhenTheDownloadsFail) {
    serve_signed(6);  // a.bin is not served
    auto result = run();
    ASSERT_FALSE(result.ok());
    // An HTTP status rather than Untrusted: the manifest was accepted and the run failed on the
    // missing a.bin. The record of 6 was therefore written before the download.
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::HttpStatus);
    EXPECT_EQ(record()->sequence, 6u);
}

TEST_F(TrustedUpdate, RefusesAnExpiredManifestAndTakesOneThatIsNot) {
    service_.put("/game/files/a.bin", file_);
    // Properly signed and with an acceptable sequence, so the expiry a minute ago is the only
    // ground for refusal.
    const std::string expired = manifest(3, utc_in(-std::chrono::minutes(1)));
    serve(expired, signature_document(expired, {&publisher()}));
    auto result = run();
    ASSERT_FALSE(result.ok());
    const auto* untrusted = result.error().get_if<UpdateError::Untrusted>();
    ASSERT_TRUE(untrusted) << result.error().display_text();
    EXPECT_EQ(untrusted->check, Check::Expired);
    // Only the start is compared, because the time that follows differs from run to run.
    EXPECT_TRUE(untrusted->detail.starts_with("expired at ")) << untrusted->detail;
    EXPECT_EQ(folder(), std::vector<std::string>{});

    const std::string fresh = manifest(3, utc_in(std::chrono::hours(24)));
    serve(fresh, signature_document(fresh, {&publisher()}));
    EXPECT_TRUE(run().ok());
}

TEST_F(TrustedUpdate, SignedManifestWithoutASequenceIsInvalid) {
    const std::string bytes = manifest(std::nullopt);
    serve(bytes, signature_document(bytes, {&publisher()}));
    auto result = run();
    ASSERT_FALSE(result.ok());
    // The signature itself verifies, so this counts as an error in the manifest, not as an
    // untrusted document.
    EXPECT_EQ(result.error().kind(), UpdateError::Kind::Manifest);
    EXPECT_EQ(folder(), std::vector<std::string>{});
}

// Without a trusted key nothing changes: no signature is asked for, the
// signed members are not read, and the state file has the bytes it always had.
TEST_F(TrustedUpdate, WithoutATrustedKeyTheRunIsAsBefore) {
    service_.put("/game/files/a.bin", file_);
    // With a trusted key this expiry would make the manifest invalid, as in the "unreadable
    // expiry" row above, so a run that succeeds has not looked at it.
    serve(manifest(4, "not a time"), std::nullopt);
    auto result = run({});
    ASSERT_TRUE(result.ok()) << result.error().display_text();
    EXPECT_EQ(service_.requests("/game/version.json.sig").size(), 0u);
    EXPECT_EQ(folder(), (std::vector<std::string>{".launcher-state.json", "a.bin"}));
    LocalState expected;
    expected.manifest_version = "v4";
    // The file's record is copied from the saved state because its modification time cannot be
    // known beforehand. The rest is built by hand, so one extra member in the file makes the bytes
    // differ.
    expected.files["a.bin"] = load_state(game_).files.at("a.bin");
    expected.release_files = {"a.bin"};
    EXPECT_EQ(read_bytes(game_ / ".launcher-state.json"), state_json(expected));
    EXPECT_EQ(read_bytes(game_ / ".launcher-state.json").find("signedManifest"), std::string::npos);
}

// The accepted sequence outlives a state file that is damaged or cannot be
// read (its copy in the player's state folder holds it), and only a state
// file deleted on purpose starts afresh.
TEST_F(TrustedUpdate, ADamagedStateFileForgetsNoSequence) {
    service_.put("/game/files/a.bin", file_);
    const fs::path state = game_ / ".launcher-state.json";
    // Each damage runs between an accepted 9 and an offered 5. Since 5 would be taken by a folder
    // without a record, a refusal that names 9 proves that the number survived.
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"one trailing byte", [&] { std::ofstream(state, std::ios::app) << 'x'; }},
        {"cut in half", [&] { fs::resize_file(state, fs::file_size(state) / 2); }},
        {"not JSON", [&] { std::ofstream(state, std::ios::trunc) << "\x01\x02"; }},
        {"a folder", [&] {
             // A folder cannot take the name while the file has it, so the file goes first.
             fs::remove(state);
             fs::create_directory(state);
         }},
#ifndef _WIN32
        {"a link", [&] {
             fs::rename(state, dir_.path() / "elsewhere.json");
             fs::create_symlink(dir_.path() / "elsewhere.json", state);
         }},
#endif
    };
    for (const auto& c : cases) {
        // Both folders are cleared for each case. Otherwise a copy left by the case before could
        // supply the 9, and a folder or link put in place of the state file would still be there.
        fs::remove_all(game_);
        fs::remove_all(*state_folder_);
        serve_signed(9);
        ASSERT_TRUE(run().ok()) << c.name;
        c.damage();
        serve_signed(5);
        auto older = run();
        ASSERT_FALSE(older.ok()) << c.name;
        EXPECT_EQ(older.error().display_text(),
                  "version.json: sequence 5 is lower than 9, which this game folder accepted "
                  "before")
            << c.name;
    }

    // Deleted on purpose: the next signed manifest is taken as the first.
    fs::remove(state);
    // Sequence 5 is still being served from the last case and the state folder has not been
    // cleared. The run that was refused a moment ago now succeeds, so a missing state file also
    // sets the copy's 9 aside.
    auto afresh = run();
    ASSERT_TRUE(afresh.ok()) << afresh.error().display_text();
    EXPECT_EQ(record()->sequence, 5u);
    serve_signed(4);
    EXPECT_FALSE(run().ok()) << "the copy starts afresh too, from 5";
}

// A signed manifest is newer by its sequence, the same version or not: a
// higher one takes away the launcher's files it no longer lists, the same
// one again does not.
TEST_F(TrustedUpdate, AHigherSequenceTakesAwayWhatItNoLongerLists) {
    // Unlike manifest(), this keeps the version the same for every sequence, so the sequence alone
    // can mark the second document as newer.
    const auto serve_version = [&](std::uint64_t sequence) {
        nlohmann::ordered_json doc = {{"version", "3.3.5a"}, {"sequence", sequence}, {"baseUrl", "files"}};
        doc["files"] = {{{"path", "a.bin"}, {"size", file_.size()}, {"hash", test::sha256_hex(file_)}}};
        const std::string bytes = doc.dump();
        serve(bytes, signature_document(bytes, {&publisher()}));
    };
    service_.put("/game/files/a.bin", file_);
    serve_version(5);
    ASSERT_TRUE(run().ok());
    // As an earlier release's file would be, had this launcher written it.
    write_bytes(game_ / "old.bin", "old");
    LocalState state = load_state(game_);
    // Hash, size and time all match the file on the disk, so it counts as the launcher's own and
    // unchanged. A record that did not match would make it look like a file the player had
    // changed, which is kept.
    state.files["old.bin"] = {test::sha256_hex("old"), 3, modified_ns(game_ / "old.bin")};
    ASSERT_TRUE(save_state(game_, state).ok());
    // Sequence 5 is served again: old.bin is not listed, yet it stays, because the folder has
    // already applied this manifest.
    auto same = run();
    ASSERT_TRUE(same.ok()) << same.error().display_text();
    EXPECT_EQ(same->files_removed, 0u);
    EXPECT_TRUE(fs::exists(game_ / "old.bin"));
    serve_version(6);
    auto higher = run();
    ASSERT_TRUE(higher.ok()) << higher.error().display_text();
    EXPECT_EQ(higher->files_removed, 1u);
    EXPECT_FALSE(fs::exists(game_ / "old.bin"));
    EXPECT_FALSE(load_state(game_).files.contains("old.bin"));
}

// Two runs that save in either order never lower what the copy keeps.
TEST(AcceptedRecordsCopy, NeverGoesDownWhateverOrderRunsSaveIn) {
    const TempDir dir;
    fs::create_directories(dir / "game");
    const std::vector<std::string> trusted = {publisher().public_key};
    const AcceptedRecordsCopy copy(dir / "state", dir / "game");
    const SignedRecord twenty{20, trusted}, ten{10, trusted};
    // The two records are compared separately. {20, 10} followed by {10, 20} leaves {20, 20}: the
    // first keeps its 20 against the later 10, and the second rises from 10 to 20.
    ASSERT_TRUE(copy.keep({twenty, ten}, trusted, false).ok());
    ASSERT_TRUE(copy.keep({ten, twenty}, trusted, false).ok());
    EXPECT_EQ(copy.load(), (AcceptedRecords{twenty, twenty}));
    // The same folder under another name is the same copy; another folder has none.
    fs::create_directories(dir / "game" / "sub");
    // The path goes down into sub and back up, so it names the game folder in other words; sub is
    // created first so that the path can be resolved.
    EXPECT_EQ(AcceptedRecordsCopy(dir / "state", dir / "game" / "sub" / "..").load(), copy.load());
#ifndef _WIN32
    fs::create_directory_symlink(dir / "game", dir / "link");
    EXPECT_EQ(AcceptedRecordsCopy(dir / "state", dir / "link").load(), copy.load());
#endif
    fs::create_directories(dir / "other");
    // A folder nothing was kept for loads as empty records, not as an error.
    EXPECT_EQ(AcceptedRecordsCopy(dir / "state", dir / "other").load(), AcceptedRecords{});
    // A record whose keys are no longer trusted gives way; afresh replaces.
    const std::vector<std::string> rotated = {next_publisher().public_key};
    // 3 is lower than the 20 on record, but that 20 belongs to a key outside the list passed here,
    // so it does not hold the new record back.
    ASSERT_TRUE(copy.keep({SignedRecord{3, rotated}, std::nullopt}, rotated, false).ok());
    EXPECT_EQ(copy.load().manifest, (SignedRecord{3, rotated}));
    // The last argument asks for a fresh start: the copy then holds just what is passed, a 10 and
    // no second record, whatever it held before.
    ASSERT_TRUE(copy.keep({ten, std::nullopt}, trusted, true).ok());
    EXPECT_EQ(copy.load(), (AcceptedRecords{ten, std::nullopt}));
}
