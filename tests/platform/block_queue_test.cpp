// The bounded queue of byte blocks: every reader reads every block in order
// from the one copy, the budget counts what the slowest reader has yet to
// take, a paused producer learns once that the queue was emptied, and
// released blocks are filled again.
#include "platform/block_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

using dunmarr::platform::BlockQueue;

namespace {

using Taken = std::vector<std::span<const char>>;

// The temporary Hold keeps the queue's lock only until the end of the statement. Tests call this
// helper before they open a Hold of their own.
void push(BlockQueue& q, const std::string& block) {
    BlockQueue::Hold(q).push(block.data(), block.size());
}

// Copies the bytes out, so the strings do not depend on the queue's blocks. It never releases what
// it took, which lets a test tell taken blocks from released ones.
std::vector<std::string> take(BlockQueue& q, std::size_t reader,
                              std::size_t most = BlockQueue::kAll) {
    Taken taken;
    BlockQueue::Hold(q).take(reader, taken, most);
    std::vector<std::string> blocks;
    for (std::span<const char> block : taken) blocks.emplace_back(block.data(), block.size());
    return blocks;
}

using Blocks = std::vector<std::string>;

TEST(BlockQueue, EachReaderReadsEveryBlockInOrderFromTheSameCopy) {
    BlockQueue q(1 << 20, 4, 2);
    for (const char* block : {"one", "two", "three"}) push(q, block);
    BlockQueue::Hold hold(q);
    Taken first, second, rest;
    hold.take(0, first);
    // Takes one of three blocks, which leaves two unread for reader 1 and does not touch reader
    // 0's position.
    hold.take(1, second, 1);
    EXPECT_EQ(hold.unread(0), 0u);
    EXPECT_EQ(hold.unread(1), 2u);
    hold.take(1, rest);
    second.insert(second.end(), rest.begin(), rest.end());
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    const Blocks expected{"one", "two", "three"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(first[i].data(), first[i].size()), expected[i]);
        EXPECT_EQ(first[i].data(), second[i].data()) << "block " << i << " was copied";
    }
    // A take replaces what the vector held: three spans go in and, with nothing unread, none come
    // out. That is why the second reader's remaining blocks went into a vector of their own.
    hold.take(0, first);
    EXPECT_TRUE(first.empty());
}

TEST(BlockQueue, ABlockFitsAnEmptyQueueOrTheBudget) {
    struct Case {
        const char* what;
        // These are pushed without asking fits first, so 12 bytes can enter a queue with a budget
        // of 10. With 4 waiting, 6 more makes exactly 10 and fits, while 7 makes 11 and does not.
        std::vector<std::size_t> waiting;  // sizes of the blocks pushed before
        std::size_t block;
        bool fits;
    };
    const Case cases[] = {
        {"an empty queue takes a block of any size", {}, 100, true},
        {"up to the budget", {4}, 6, true},
        {"one byte past it", {4}, 7, false},
        {"a full queue takes nothing", {4, 6}, 1, false},
        {"nor one past its budget by a block it took empty", {12}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockQueue q(10, 4);
        for (std::size_t n : c.waiting) push(q, std::string(n, 'x'));
        BlockQueue::Hold hold(q);
        EXPECT_EQ(hold.fits(c.block), c.fits);
        EXPECT_EQ(hold.pause_if_full(c.block), !c.fits);
    }
}

TEST(BlockQueue, TheBudgetCountsWhatTheSlowestReaderHasYetToTake) {
    BlockQueue q(10, 4, 2);
    push(q, std::string(6, 'a'));
    push(q, std::string(4, 'b'));
    EXPECT_FALSE(BlockQueue::Hold(q).fits(1));
    // Reader 0 now has nothing unread, but reader 1 still has all 10 bytes, so the budget stays
    // used up.
    EXPECT_EQ(take(q, 0).size(), 2u);
    EXPECT_FALSE(BlockQueue::Hold(q).fits(1)) << "the other reader has taken nothing";
    EXPECT_EQ(take(q, 1, 1), Blocks{std::string(6, 'a')});
    BlockQueue::Hold hold(q);
    // Reader 1 has only the 4-byte block unread: 4 + 6 = 10 fits, 4 + 7 = 11 does not.
    EXPECT_TRUE(hold.fits(6));  // taken but not released: no longer counted
    EXPECT_FALSE(hold.fits(7));
}

TEST(BlockQueue, APausedProducerIsToldOnceWhenTheQueueIsEmptied) {
    BlockQueue q(10, 4, 2);
    push(q, std::string(5, 'a'));
    push(q, std::string(5, 'b'));
    Taken taken;
    {
        BlockQueue::Hold hold(q);
        // 10 bytes wait and one more would make 11, so this marks the producer as paused. The
        // takes below return true only for the one that leaves no reader with unread blocks.
        ASSERT_TRUE(hold.pause_if_full(1));
        EXPECT_FALSE(hold.take(0, taken)) << "the other reader has yet to take them";
        EXPECT_FALSE(hold.take(1, taken, 1)) << "one block still waits";
        EXPECT_TRUE(hold.take(1, taken));
        EXPECT_FALSE(hold.take(1, taken));
    }
    // A producer that was not paused is not told to resume.
    push(q, std::string(5, 'c'));
    BlockQueue::Hold hold(q);
    // 5 bytes wait and 5 more just fill the budget, so no pause is recorded and emptying the queue
    // reports nothing.
    EXPECT_FALSE(hold.pause_if_full(5));
    EXPECT_FALSE(hold.take(0, taken));
    EXPECT_FALSE(hold.take(1, taken));
}

TEST(BlockQueue, ReleasedBlocksAreFilledAgainUpToTheSpares) {
    BlockQueue q(1 << 20, 2);
    for (int i = 0; i < 3; ++i) push(q, std::string(100, 'a'));
    // Addresses of the three buffers, kept only to recognise them later, not to read through them.
    std::set<const char*> buffers;
    {
        BlockQueue::Hold hold(q);
        Taken taken;
        hold.take(0, taken);
        for (std::span<const char> block : taken) buffers.insert(block.data());
        hold.release(0);
    }
    // A copy goes into a spare block, and a spare comes empty.
    push(q, "again");
    BlockQueue::Hold hold(q);
    Taken taken;
    hold.take(0, taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(std::string(taken[0].data(), taken[0].size()), "again");
    EXPECT_TRUE(buffers.count(taken[0].data())) << "the copy was not made into a spare block";
    // Three blocks were released but two kept; "again" filled one of those, so this is the last.
    // It is empty yet keeps room for the 100 bytes it once held.
    const BlockQueue::Block spare = hold.spare();
    EXPECT_TRUE(spare.empty());
    EXPECT_GE(spare.capacity(), 100u);
    EXPECT_TRUE(buffers.count(spare.data()));
    EXPECT_EQ(hold.spare().capacity(), 0u) << "two spares were kept, and one was filled again";
}

TEST(BlockQueue, ABlockStaysUntilEveryReaderReleasedIt) {
    BlockQueue q(1 << 20, 4, 2);
    push(q, "shared");
    BlockQueue::Hold hold(q);
    Taken writer, hasher;
    hold.take(0, writer);
    hold.take(1, hasher);
    hold.release(0);
    EXPECT_EQ(hold.spare().capacity(), 0u) << "the other reader still reads it";
    EXPECT_EQ(std::string(hasher[0].data(), hasher[0].size()), "shared");
    hold.release(1);
    // Only the address in the old span is compared; after the last release its bytes are no longer
    // the reader's to read.
    EXPECT_EQ(hold.spare().data(), hasher[0].data());
}

// A producer that waits for room and two readers on threads of their own,
// one taking everything there is, one a block at a time: each reads the
// whole stream in order while the others go on.
TEST(BlockQueue, EveryReaderGetsTheWholeStreamWhileTheProducerGoesOn) {
    // The blocks come to about a million bytes against a budget of 4096, so the producer has to
    // wait for the readers over and over.
    BlockQueue q(4096, 4, 2);
    bool done = false;  // guarded by the queue's lock
    std::string sent;
    std::string got[2];
    {
        // The inner scope joins both threads at its end. The strings and the flag are declared
        // outside it and so outlive the threads.
        std::jthread readers[2];
        for (std::size_t reader = 0; reader < 2; ++reader) {
            // The reader number is captured by value because the loop changes it while the thread
            // runs.
            readers[reader] = std::jthread([&, reader] {
                Taken taken;
                BlockQueue::Hold hold(q);
                for (;;) {
                    hold.wait([&] { return done || hold.unread(reader) != 0; });
                    // Leaving only when nothing is unread, rather than as soon as done is set,
                    // lets a reader drain the last blocks first.
                    if (hold.unread(reader) == 0) return;
                    hold.take(reader, taken, reader == 0 ? BlockQueue::kAll : 1);
                    // The bytes are read without the lock, so the others can go on. The spans stay
                    // valid because this reader releases its blocks only after locking again.
                    hold.unlock();
                    for (std::span<const char> block : taken)
                        got[reader].append(block.data(), block.size());
                    hold.lock();
                    hold.release(reader);
                    // Taking lowered the unread count, so a producer waiting for room must check
                    // again.
                    q.wake();
                }
            });
        }
        for (int i = 0; i < 3000; ++i) {
            // Sizes run from 1 to 700 and letters from a to z, so lost or swapped blocks show up:
            // block 0 is one 'a', block 700 one 'y'.
            const std::string block(1 + i % 700, static_cast<char>('a' + i % 26));
            BlockQueue::Hold hold(q);
            hold.wait([&] { return hold.fits(block.size()); });
            hold.push(block.data(), block.size());
            sent += block;
            q.wake();
        }
        // Declared after the threads, this Hold is destroyed before them and gives up the lock
        // before the joins. Otherwise the readers could never get it to see done and finish.
        BlockQueue::Hold hold(q);
        done = true;
        q.wake();
    }
    // No lock is needed here, as both readers have been joined.
    EXPECT_TRUE(got[0] == sent);
    EXPECT_TRUE(got[1] == sent);
}

}  // namespace
