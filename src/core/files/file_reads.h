// Reading a file from start to end for a hash or a cut: on the caller's
// thread first and, for a long file, ahead of the caller on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>

#include "platform/ordered_slots.h"
#include "platform/shared_read_file.h"
#include "platform/work_queue.h"

namespace dunmarr {

// The size of each read made on the caller's thread: the kernel copies the
// bytes into a buffer that still sits in the processor's L2 cache when the
// hash reads them back (one of 1 MiB does not fit beside the rest in an L2
// of 1 MiB or less, and the hash reads it from memory).
inline constexpr std::size_t kHashReadSize = std::size_t{128} << 10;

// A file's bytes up to a limit: kHashReadSize at a time on the caller's
// thread first and, once more than 4 MiB were read, 512 KiB at a time on a
// reader thread of its own, two reads ahead of the caller. The kernel's copy
// of the next read then overlaps the caller's work on the last one instead
// of taking turns with it; a shorter file is read on the caller's thread
// alone, where a thread would cost more than it saves. Ahead of the caller,
// on another processor, larger reads pay: the bytes come from that
// processor's cache either way, and fewer reads mean fewer calls and
// wake-ups (a full check of 1 GiB, cached: 2 x 512 KiB took 0.51 s, 4 x 128
// KiB 0.59 s, the caller's 128 KiB reads alone 0.58 s).
class FileReads {
  public:
    FileReads(platform::SharedReadFile& file, std::uint64_t limit) : file_(file), left_(limit) {}
    ~FileReads();
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;

    // The next bytes, valid until the next call; empty at the end of the
    // file or of the limit, and on a read error (ec set; a stop of the reader
    // thread is std::errc::operation_canceled).
    std::span<const char> next(std::error_code& ec);

  private:
    struct Read {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::error_code ec;
    };
    struct Ahead {
        platform::OrderedSlots<Read> slots;
        std::uint64_t next = 0;  // the next slot to take
        platform::WorkQueue reader{1};
        Ahead();
    };

    std::span<const char> next_here(std::error_code& ec);
    std::span<const char> next_ahead(std::error_code& ec);
    void start_reading_ahead();
    void read_ahead(platform::OrderedSlots<Read>& slots, std::uint64_t left);

    platform::SharedReadFile& file_;
    std::uint64_t left_;      // bytes of the limit not yet handed out
    std::uint64_t read_ = 0;  // bytes handed out
    std::unique_ptr<char[]> here_;
    std::unique_ptr<Ahead> ahead_;  // once reading ahead
};

}  // namespace dunmarr
