/*
 * Builds the torrent of one game file and checks a fetched one against its manifest entry, both
 * through libtorrent, whose exceptions end here as an error text, a Manifest error or an empty
 * list. Making a torrent reads its tracker hashes back from the encoded bytes, so they describe
 * the document as peers will decode it. Both readers decode under the same limits, and no state is
 * kept between calls.
 */
#include "core/p2p/torrent.h"

#include <exception>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/torrent_info.hpp>

#include "core/files/sha256.h"
#include "platform/text.h"

namespace dunmarr {

namespace lt = libtorrent;

bool peers_supported() {
    return true;
}

namespace {

// libtorrent's limits for a document of one file: room for kMaxTorrentBytes
// of pieces, and no deeper nesting than a torrent has.
lt::load_torrent_limits torrent_limits() {
    lt::load_torrent_limits limits;
    limits.max_buffer_size = static_cast<int>(kMaxTorrentBytes);
    // A v1 torrent spends 20 bytes of hash on each piece, so a document of 4194304 bytes has room
    // for at most 209715 pieces.
    limits.max_pieces = static_cast<int>(kMaxTorrentBytes / 20);
    limits.max_decode_depth = 16;
    limits.max_decode_tokens = 100000;
    return limits;
}

}  // namespace

Result<MadeTorrent, std::string> make_torrent(const std::filesystem::path& file,
                                              std::string_view name,
                                              std::span<const std::string> web_seeds,
                                              std::span<const std::string> trackers,
                                              TorrentFormat format) {
    try {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) return platform::path_text(file) + ": " + ec.message();
        lt::file_storage storage;
        storage.add_file(std::string(name), static_cast<std::int64_t>(size));
        // A piece size of 0 lets libtorrent choose one from the file's size. Without the v1_only
        // flag it makes a hybrid torrent.
        lt::create_torrent torrent(
            storage, 0,
            format == TorrentFormat::V1 ? lt::create_torrent::v1_only : lt::create_flags_t{});
        // Zero leaves the date out of the document; otherwise libtorrent would write the current
        // time and the bytes would differ from run to run.
        torrent.set_creation_date(0);
        for (const std::string& seed : web_seeds) torrent.add_url_seed(seed);
        // Each tracker gets a tier of its own (0, 1, 2), so the order of the list is the order of
        // preference.
        int tier = 0;
        for (const std::string& tracker : trackers) torrent.add_tracker(tracker, tier++);
        lt::error_code hash_ec;
        // The piece hashes read the file as parent/name: give the folder of a
        // file of that name, or the file itself where the names differ.
        lt::set_piece_hashes(
            torrent, platform::path_text(file.parent_path()), [](lt::piece_index_t) {}, hash_ec);
        if (hash_ec) return platform::path_text(file) + ": " + hash_ec.message();
        const std::vector<char> buffer = torrent.generate_buf();
        std::string bytes(buffer.begin(), buffer.end());
        // Read before `bytes` is moved into the result on the next line.
        std::vector<std::string> tracker_hashes = torrent_tracker_hashes(bytes);
        return MadeTorrent{std::move(bytes), std::move(tracker_hashes)};
    } catch (const std::exception& e) {
        return platform::path_text(file) + ": " + e.what();
    }
}

std::vector<std::string> torrent_tracker_hashes(std::string_view bytes) {
    try {
        const lt::torrent_info info(lt::span<char const>(bytes.data(), bytes.size()),
                                    torrent_limits(), lt::from_span);
        const lt::info_hash_t hashes = info.info_hashes();
        std::vector<std::string> out;
        if (hashes.has_v1()) out.push_back(lt::aux::to_hex(hashes.v1));
        // A v2 hash has 32 bytes; the first 20 give 40 digits, as long as a v1 hash.
        if (hashes.has_v2()) out.push_back(lt::aux::to_hex(hashes.v2.to_string().substr(0, 20)));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

UpdateResult<Ok> check_torrent(std::string_view bytes, const ManifestFile& entry) {
    const auto refuse = [&](const std::string& why) {
        return UpdateError(UpdateError::Manifest{entry.path + ": torrent " + why});
    };
    // The order matters: the size is tested before the bytes are hashed, and libtorrent decodes
    // them only once their hash is the entry's.
    if (bytes.size() > kMaxTorrentBytes)
        return refuse("larger than " + std::to_string(kMaxTorrentBytes) + " bytes");
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    // An exact comparison of text, so the entry's digits must be in the letter case finish_hex
    // writes.
    if (hash.finish_hex() != entry.torrent) return refuse("does not match its SHA-256");
    try {
        const lt::torrent_info info(lt::span<char const>(bytes.data(), bytes.size()),
                                    torrent_limits(), lt::from_span);
        const lt::file_storage& files = info.files();
        int real = 0;
        for (const lt::file_index_t i : files.file_range())
            if (!files.pad_file_at(i)) ++real;
        // num_files counts pad files too: one real file with a pad gives 2 and is refused, and a
        // lone pad file gives 1 but leaves `real` at 0.
        if (files.num_files() != 1 || real != 1) return refuse("must hold exactly one file");
        if (static_cast<std::uint64_t>(files.file_size(lt::file_index_t{0})) != entry.size)
            return refuse("holds a file of another size");
        return Ok{};
    } catch (const std::exception& e) {
        return refuse(std::string("does not read: ") + e.what());
    }
}

}  // namespace dunmarr
