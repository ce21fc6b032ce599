// How many downloads an update run keeps in flight, changeable while it runs
// (the player's setting): a download begins only while fewer than the limit
// are going; one going when the limit drops finishes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace dunmarr {

// The most a player may choose.
inline constexpr unsigned kMaxParallelDownloads = 8;

class Parallelism {
  public:
    // 0 counts as 1.
    explicit Parallelism(unsigned limit = 1);

    // Takes effect at once: downloads waiting for a turn begin when it rose.
    void set(unsigned limit);
    unsigned limit() const;

    // Waits until fewer than the limit are going, then counts one more; false
    // (nothing counted) when stop came first.
    bool begin(std::stop_token stop);
    // Counts one fewer going.
    void end();
    // Whether no more are going than the limit: one going may then go on
    // with another download (it keeps its turn), else it ends its turn.
    bool within_limit() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    unsigned limit_;      // guarded by mutex_
    unsigned going_ = 0;  // guarded by mutex_
};

}  // namespace dunmarr
