/*
 * Backs the retry loop with its real, interruptible wait and with its default judgement of which
 * failures another attempt may cure.
 */
#include "core/http/retry.h"

#include "platform/interruptible_sleep.h"

namespace dunmarr {

bool sleep_before_retry(std::chrono::seconds delay, std::stop_token stop) {
    return platform::sleep_for(delay, stop);
}

bool is_transient(const UpdateError& error) {
    switch (error.kind()) {
        case UpdateError::Kind::Http:
        case UpdateError::Kind::TooLarge:  // a mirror may hold the right one
        case UpdateError::Kind::HashMismatch:
        case UpdateError::Kind::SizeMismatch:
            return true;
        case UpdateError::Kind::HttpStatus: {
            const auto status = error.get_if<UpdateError::HttpStatus>()->status;
            // 503 and 408 are tried again, while 404 is final.
            return status >= 500 || status == 429 || status == 408;
        }
        case UpdateError::Kind::Io:
        case UpdateError::Kind::Manifest:
        case UpdateError::Kind::Paused:
        case UpdateError::Kind::DiskSpace:
        case UpdateError::Kind::Untrusted:
            return false;
    }
    // Reached only by a kind the switch does not list, which then counts as final.
    return false;
}

}  // namespace dunmarr
