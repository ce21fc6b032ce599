/*
 * Puts the running executable into a chosen folder, writes shortcuts to it, starts the copy and
 * deletes the executable it came from. The launcher file is written under a partial name through
 * an open folder handle and renamed into place once complete. Shortcuts are first planned as bytes
 * and paths, then written. The old executable's path travels to the new process as an argument,
 * and the removal retries for a while, since the old process may still be running.
 */
#include "core/install/install.h"

#include "core/base/constants.h"
#include "core/files/replace_file.h"
#include "core/files/state.h"
#include "core/install/desktop_entry.h"
#include "core/install/shell_link.h"
#include "core/text/unicode_space.h"
#include "platform/file_info.h"
#include "platform/folder.h"
#include "platform/interruptible_sleep.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/shared_read_file.h"
#include "platform/text.h"

namespace dunmarr {

namespace fs = std::filesystem;

namespace {

UpdateError io(fs::path path, std::error_code ec) {
    return UpdateError::Io{std::move(path), ec};
}

// Removes the entry `name` of the folder when it is a file or a link (the
// link itself), so that a new file of that name can be created.
void clear_entry(const platform::Folder& dir, const fs::path& name) {
    // A missing entry is no failure here, so the error is dropped.
    std::error_code ignored;
    dir.remove_file(name, ignored);
}

// Creates the file `name` in the folder and deletes it again: whether the
// folder takes files.
std::error_code write_probe(const platform::Folder& dir, const fs::path& name) {
    clear_entry(dir, name);
    std::error_code ec;
    {
        platform::OutputFile out(dir, name, platform::OutputFile::Mode::Truncate, ec);
        if (ec) return ec;
        out.close(ec);
        if (ec) return ec;
    }
    // The block above has closed the file by now; Windows may refuse to delete a file that is
    // still open.
    dir.remove_file(name, ec);
    return ec;
}

// Copies the file at `source` to the new file `name` of the folder with the
// source's permission bits, its data on the disk when this returns.
std::error_code copy_into(const platform::Folder& dir, const fs::path& name,
                          const fs::path& source) {
    std::error_code ec;
    const fs::perms perms = fs::status(source, ec).permissions();
    if (ec) return ec;
    platform::SharedReadFile in(source, ec);
    if (ec) return ec;
    clear_entry(dir, name);
    platform::OutputFile out(dir, name, platform::OutputFile::Mode::Truncate, ec);
    if (ec) return ec;
    // One buffer of 1 MiB serves the whole copy: with full reads, a file of 2.5 MiB takes three
    // rounds, and a fourth read returns 0 and ends the loop.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t got = in.read(buffer.data(), buffer.size(), ec);
        if (ec) return ec;
        if (got == 0) break;
        out.write(buffer.data(), got, ec);
        if (ec) return ec;
    }
    // The mask keeps the read, write and execute bits and drops set-user-ID, set-group-ID and
    // sticky: 04755 becomes 0755.
    out.set_permissions(perms & fs::perms::all, ec);
    if (!ec) out.sync(ec);
    // Closing reports into its own variable, so that a close that succeeds cannot wipe out an
    // earlier failure. The earlier error wins, and a failed close alone still fails the copy.
    std::error_code closed;
    out.close(closed);
    return ec ? ec : closed;
}

// UTF-8 text of a path; nullopt when it is not valid Unicode.
std::optional<std::string> utf8_text(const fs::path& path) {
    // Both guards are needed: on Windows the conversion from UTF-16 may throw, while on POSIX
    // systems the bytes of a name can pass through unchanged without being UTF-8.
    try {
        const std::u8string text = path.u8string();
        std::string out(text.begin(), text.end());
        if (!platform::is_valid_utf8(out)) return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> utf16_text(const fs::path& path) {
    // Serves only as the validity check; its text is discarded.
    if (!utf8_text(path)) return std::nullopt;
    try {
        return path.u16string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string shortcut_name(std::string_view product_name) {
    std::string kept;
    for (std::size_t i = 0; i < product_name.size(); ++i) {
        // Unsigned, because where char is signed every byte of a non-ASCII letter would be
        // negative, compare below 0x20 and be dropped.
        const auto c = static_cast<unsigned char>(product_name[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        // U+0080–U+009F: C2 80 … C2 9F.
        if (c == 0xC2 && i + 1 < product_name.size()) {
            const auto next = static_cast<unsigned char>(product_name[i + 1]);
            // Both bytes go together: C2 85 vanishes whole, whereas C2 A9 is kept, its second byte
            // being added in the next round.
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        kept += static_cast<char>(c);
    }
    // Trimming follows the filter because a dropped character can leave a space at the end: "Demo
    // ?" becomes "Demo " and then "Demo".
    const std::string_view trimmed = trim_trailing_space(trim_leading_space(kept));
    return trimmed.empty() ? std::string("Launcher") : std::string(trimmed);
}

bool same_canonical_path(const fs::path& a, const fs::path& b) {
    std::error_code ec_a, ec_b;
    const fs::path ca = fs::canonical(a, ec_a);
    const fs::path cb = fs::canonical(b, ec_b);
    // When just one of the paths resolves, they count as different.
    if (ec_a || ec_b) return ec_a && ec_b;
    return ca == cb;
}

bool is_permission_error(const UpdateError& error) {
    const auto* failure = error.get_if<UpdateError::Io>();
    if (!failure) return false;
    // Mapping the platform's own code to a portable condition lets one comparison cover both
    // Windows and POSIX error numbers.
    const std::error_condition condition = failure->source.default_error_condition();
    return condition == std::errc::permission_denied ||
           condition == std::errc::operation_not_permitted ||
           condition == std::errc::read_only_file_system;
}

UpdateResult<fs::path> install_files(const fs::path& folder,
                                     const std::optional<fs::path>& executable) {
    if (!executable) return io({}, std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return io(folder, ec);
    // Everything below is created, renamed and removed through the folder's
    // open handle, never through a link inside it.
    const platform::Folder dir(folder, ec);
    if (ec) return io(folder, ec);

    // Used only to name the file in the error; the probe itself goes through the folder handle.
    const fs::path probe = folder / kWriteTestFile;
    if (auto failed = write_probe(dir, kWriteTestFile)) return io(probe, failed);

    if (!executable->has_filename())
        return io(*executable, std::make_error_code(std::errc::invalid_argument));
    const fs::path name = executable->filename();
    const fs::path target = folder / name;
    std::error_code same_ec;
    // A target that does not exist yet counts as another file, whether the call answers false or
    // reports an error, so a first installation copies.
    const bool same_file = fs::equivalent(target, *executable, same_ec) && !same_ec;
    if (!same_file) {
        fs::path part = name;
        // Appends to the file name without a separator: "launcher.exe" becomes
        // "launcher.exe.part".
        part += kPartSuffix;
        // Each step runs only if the one before succeeded. Until the rename, a launcher already at
        // the target is untouched, so a copy that breaks off cannot damage it.
        ec = copy_into(dir, part, *executable);
        if (!ec) dir.rename(part, name, ec);
        if (!ec) dir.sync(ec);
        if (ec) {
            std::error_code ignored;
            // If only the folder sync failed, the rename has already happened: the new target
            // stays and this finds no partial file.
            dir.remove_file(part, ignored);
            return io(target, ec);
        }
    }
    // A state already there is left alone, since saving the empty one over it would lose the
    // recorded files.
    if (!state_exists(folder)) {
        if (auto saved = save_state(folder, LocalState{}); !saved) return std::move(saved).error();
    }
    return target;
}

// Only computes and writes nothing. remove_shortcuts calls this too and deletes a shortcut only if
// its bytes equal the planned content, so the same inputs must keep giving the same bytes. After a
// change to the content, shortcuts written earlier no longer match and are kept.
UpdateResult<ShortcutPlan> plan_shortcuts(const std::string& name, const fs::path& target,
                                          const platform::ShortcutFolders& folders,
                                          const ShortcutIcon& icon) {
    const bool link = folders.kind == platform::ShortcutKind::ShellLink;
    // With no folder to name, the error carries a label in place of a path. The desktop folder, by
    // contrast, is optional.
    if (!folders.menu)
        return io(link ? "Start Menu" : "applications",
                  std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path working_dir = target.parent_path();
    const auto invalid_text = [&] {
        return io(target, std::make_error_code(std::errc::illegal_byte_sequence));
    };

    ShortcutPlan plan;
    plan.places.push_back(*folders.menu);
    if (folders.desktop) plan.places.push_back(*folders.desktop);
    if (link) {
        const auto target_text = utf16_text(target);
        const auto dir_text = utf16_text(working_dir);
        if (!target_text || !dir_text) return invalid_text();
        plan.content = shell_link(*target_text, *dir_text);
        plan.file_name = name + ".lnk";
        return plan;
    }
    const auto target_text = utf8_text(target);
    const auto dir_text = utf8_text(working_dir);
    if (!target_text || !dir_text) return invalid_text();
    std::string icon_text;
    if (!icon.png.empty() && icon.size > 0 && folders.icons) {
        const std::string size = std::to_string(icon.size);
        // For size 256 and the name "Demo" this ends in hicolor/256x256/apps/Demo.png.
        plan.icon_file = *folders.icons / "hicolor" / (size + "x" + size) / "apps" / (name + ".png");
        auto text = utf8_text(*plan.icon_file);
        // Unlike the target and its folder, an icon path that is not valid Unicode is no failure;
        // the entry is then built with an empty icon text.
        if (text) icon_text = std::move(*text);
    }
    plan.content = desktop_entry(name, *target_text, *dir_text, icon_text);
    plan.file_name = name + ".desktop";
    return plan;
}

UpdateResult<std::vector<fs::path>> create_shortcuts(const std::string& name,
                                                     const fs::path& target,
                                                     const platform::ShortcutFolders& folders,
                                                     const ShortcutIcon& icon) {
    auto plan = plan_shortcuts(name, target, folders, icon);
    if (!plan) return std::move(plan).error();
    // The icon goes first, so a failure here ends the call before any shortcut is written.
    if (plan->icon_file) {
        const fs::path apps = plan->icon_file->parent_path();
        std::error_code ec;
        fs::create_directories(apps, ec);
        if (ec) return io(apps, ec);
        if (auto written = replace_file(apps, plan->icon_file->filename(), icon.png); !written)
            return std::move(written).error();
    }

    std::vector<fs::path> written;
    for (const fs::path& place : plan->places) {
        std::error_code ec;
        fs::create_directories(place, ec);
        if (ec) return io(place, ec);
        const fs::path file = place / plan->file_name;
        if (auto replaced = replace_file(place, plan->file_name, plan->content); !replaced)
            return std::move(replaced).error();
        // A launcher on the desktop runs only when it is marked executable.
        if (folders.kind == platform::ShortcutKind::DesktopEntry && folders.desktop &&
            place == *folders.desktop) {
            // The add option keeps the bits the file already has; without it these three would
            // replace them.
            fs::permissions(file,
                            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
            if (ec) return io(file, ec);
        }
        written.push_back(file);
    }
    return written;
}

std::error_code start_installed_copy(const fs::path& target, const fs::path& old_executable,
                                     const fs::path& folder) {
    std::error_code ec;
    // Arguments use the platform's native path characters, so the old path is handed over without
    // a conversion that could fail or alter it.
    const std::vector<platform::OsString> args{fs::path("--installed-from").native(),
                                               old_executable.native()};
    auto process = platform::Process::start(target, args, folder, ec);
    // A start that fails without setting an error becomes io_error, because an empty code would
    // read as success.
    if (!process) return ec ? ec : std::make_error_code(std::errc::io_error);
    std::move(*process).detach();
    return {};
}

RemovalSteps real_removal_steps() {
    return {[](const fs::path& path) {
                std::error_code ec;
                // The standard call returns false without an error for a missing file, but
                // RemovalSteps requires a not-found error, so one is made here.
                if (!fs::remove(path, ec) && !ec)
                    ec = std::make_error_code(std::errc::no_such_file_or_directory);
                return ec;
            },
            [](std::chrono::milliseconds pause, std::stop_token stop) {
                return platform::sleep_for(pause, stop);
            }};
}

UpdateResult<Ok> remove_old_launcher(const fs::path& old_path, const std::optional<fs::path>& executable,
                                     std::stop_token stop, const RemovalSteps& steps) {
    if (!executable) return Ok{};
    std::error_code ec;
    // Must come before the size comparison, which the running executable would pass against itself
    // and so be deleted.
    if (fs::equivalent(old_path, *executable, ec) && !ec) return Ok{};
    const platform::FileInfo old_info = platform::file_info(old_path, ec);
    if (ec) return Ok{};
    const platform::FileInfo own_info = platform::file_info(*executable, ec);
    if (ec || old_info.size != own_info.size) return Ok{};

    // Windows refuses to delete an executable that is still running, so the old launcher is given
    // time to exit.
    for (int attempt = 1;; ++attempt) {
        ec = steps.remove(old_path);
        if (!ec || ec == std::errc::no_such_file_or_directory) return Ok{};
        // Tested before the wait, so no pause follows the last attempt: 20 attempts have 19 pauses
        // of 500 ms, about 9.5 seconds in all.
        if (attempt == kRemovalAttempts) return UpdateError::Io{old_path, ec};
        if (!steps.wait(kRemovalPause, stop)) return Ok{};
    }
}

}  // namespace dunmarr
