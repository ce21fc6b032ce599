// Stopping is how a pause ends a transfer, a download phase and a retry wait:
// a stop request from one thread runs the callbacks that another thread
// registered, and the registering thread's callback destructor waits for a
// callback that is still running. The C++ runtime of the Windows build once
// lost that wake-up now and then, and the launcher hung for good on a pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace {

// Busy work of a few microseconds: the callback runs long enough for the
// destructor on the other thread to meet it running.
void busy(unsigned n) {
    std::atomic<unsigned> sink{0};
    for (unsigned i = 0; i < n; ++i) sink.fetch_add(1, std::memory_order_relaxed);
}

TEST(StopToken, ACallbackDestroyedWhileItRunsOnTheStoppingThreadIsWaitedFor) {
    // The faulty runtime hung within a few thousand rounds; the time bound keeps
    // the test short on a loaded machine, where every round waits for the
    // other thread's turn on a core.
    constexpr int kRounds = 100000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<std::stop_source*> next{nullptr};
    std::atomic<int> stopped{-1};
    std::atomic<bool> running{false};

    // One stopping thread for every round: starting a thread per round under
    // Wine would take most of the time.
    std::jthread stopper([&](std::stop_token quit) {
        for (int round = 0; round < kRounds; ++round) {
            std::stop_source* source;
            while (!(source = next.exchange(nullptr))) {
                if (quit.stop_requested()) return;  // the rounds ended early
                std::this_thread::yield();
            }
            source->request_stop();
            stopped.store(round);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::stop_source source;
        {
            std::stop_callback callback(source.get_token(), [&] {
                running.store(true);
                busy(static_cast<unsigned>(round * 7 % 61) * 60);
                running.store(false);
            });
            next.store(&source);
            // End the callback's life at varied moments: on two free cores about
            // every other round meets the callback running.
            busy(static_cast<unsigned>(round % 64) * 50);
        }
        // The destructor returned: the callback has finished, or will never run.
        ASSERT_FALSE(running.load()) << "round " << round;
        while (stopped.load() != round) std::this_thread::yield();
    }
}

}  // namespace
