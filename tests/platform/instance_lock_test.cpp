// One holder per lock name, and a later launcher's request reaching it.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <gtest/gtest.h>

#include <optional>

#include "platform/instance_lock.h"
#include "support/temp_dir.h"

using namespace dunmarr;

namespace {

// Whether a request is waiting (on Windows this takes it, as the event resets itself).
bool request_waiting(const platform::InstanceLock& lock) {
#ifdef _WIN32
    return ::WaitForSingleObject(reinterpret_cast<HANDLE>(lock.requests()), 0) == WAIT_OBJECT_0;
#else
    pollfd fd{static_cast<int>(lock.requests()), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
#endif
}

}  // namespace

TEST(InstanceLock, OneHolderPerNameWhomLaterLaunchersCanReach) {
    TempDir dir;
    // Names are the session's own on Windows: one of this test's own.
    const std::string name = "dunmarr-test-" + dir.path().filename().string();
    std::error_code ec;
    std::optional<platform::InstanceLock> first(std::in_place, dir / "state", name, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(first->held());
    ASSERT_NE(first->requests(), -1);
    EXPECT_FALSE(request_waiting(*first));
    EXPECT_FALSE(first->ask_holder_to_show());

    {
        const platform::InstanceLock second(dir / "state", name, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.requests(), -1);
        EXPECT_TRUE(second.ask_holder_to_show());
        EXPECT_TRUE(request_waiting(*first));
        first->take_requests();
        EXPECT_FALSE(request_waiting(*first));

        const platform::InstanceLock elsewhere(dir / "state", name + "-other", ec);
        EXPECT_TRUE(elsewhere.held());
    }

    // Once the holder ends, the next launcher holds the lock; no one is left to ask.
    first.reset();
    const platform::InstanceLock next(dir / "state", name, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(next.held());
    const platform::InstanceLock after(dir / "state", name, ec);
    EXPECT_FALSE(after.held());
    EXPECT_TRUE(after.ask_holder_to_show());
}
