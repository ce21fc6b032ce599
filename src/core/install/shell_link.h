// Windows shell links (".lnk", the published Shell Link binary format) written
// in portable code: a header, a LinkInfo with the target's local path, and the
// working directory. No item ID list, no arguments, no icon location: the
// shell shows the target's own icon.
#pragma once

#include <string>
#include <string_view>

namespace dunmarr {

// The bytes of a link to `target` (an absolute Windows path such as
// "C:\\Games\\DunMarr\\launcher.exe") started in `working_dir`. Both are
// UTF-16 text; the link carries them in Unicode (and the target also in an
// ASCII form where every other character is "?", for readers without Unicode).
std::string shell_link(std::u16string_view target, std::u16string_view working_dir);

}  // namespace dunmarr
