/*
 * Appends time-stamped lines to a file, first moving it aside when the next line would pass the
 * limit. The text is built before the lock; size check, rename and write then run under it, so no
 * other thread's append on this object comes between them.
 */
#include "core/files/log_file.h"

#include <chrono>
#include <string>

#include "core/text/utc_time.h"
#include "platform/folder.h"
#include "platform/output_file.h"

namespace dunmarr {

namespace fs = std::filesystem;

LogFile::LogFile(fs::path path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {}

void LogFile::append(std::string_view line) {
    std::string text = utc_time_text(std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now()));
    text += ' ';
    text += line;
    // The time and space are already in `text`, so back() is valid even for an empty line.
    if (text.back() != '\n') text += '\n';

    const std::scoped_lock lock(mutex_);
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    const platform::Folder folder(path_.parent_path(), ec);
    if (ec) return;
    const fs::path name = path_.filename();
    const platform::FileInfo info = folder.entry_info(name, ec);
    // An empty file is not moved aside, so a line longer than the limit is still written.
    if (!ec && info.regular && info.size > 0 && info.size + text.size() > limit_) {
        fs::path old = name;
        old += ".1";
        // Not waited for when another program holds the log open: it grows instead.
        std::stop_source no_wait;
        no_wait.request_stop();
        folder.rename(name, old, ec, no_wait.get_token());
    }
    platform::OutputFile out(folder, name, platform::OutputFile::Mode::Append, ec);
    if (!ec) out.write(text.data(), text.size(), ec);
    out.close(ec);
}

}  // namespace dunmarr
