/*
 * Checks that the search climbs from a missing path, or one leading through a file, to the closest
 * directory that exists, and gives nothing, not the current directory, when a relative path runs
 * out of parents.
 */
#include "core/files/nearest_folder.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace dunmarr;

TEST(NearestExistingFolder, WalksUpToAnExistingDirectory) {
    TempDir dir;
    dir.write("games/file.txt", "x");
    EXPECT_EQ(nearest_existing_folder(dir / "games"), dir / "games");
    EXPECT_EQ(nearest_existing_folder(dir / "games/DunMarr/deeper"), dir / "games");
    EXPECT_EQ(nearest_existing_folder(dir / "games/file.txt/below"),
              dir / "games");  // a file is no folder
    EXPECT_EQ(nearest_existing_folder("/"), fs::path("/"));
    EXPECT_EQ(nearest_existing_folder(""), std::nullopt);
    EXPECT_EQ(nearest_existing_folder("no-such-relative-folder/x"), std::nullopt);
}
