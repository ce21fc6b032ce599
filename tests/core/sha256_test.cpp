/*
 * Checks a SHA-256 hasher against two well-known digests, with input fed in pieces and one object
 * finished, reused and moved.
 */
#include "core/files/sha256.h"

#include <gtest/gtest.h>

#include <string>

using dunmarr::Sha256;

TEST(Sha256, KnownDigestsAndIncrementalFeeding) {
    Sha256 h;
    // Finishing also resets: no trace of this empty message enters the next digest.
    EXPECT_EQ(h.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    h.update(abc.data(), 1);
    h.update(abc.data() + 1, 2);
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 moved = std::move(h);
    moved.update(abc.data(), 3);
    EXPECT_EQ(moved.finish_hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
