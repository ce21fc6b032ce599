// Collects what is written to standard error (file descriptor 2) while it lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

// Points descriptor 2 at a temporary file, so writes that bypass stdio are caught too, until the
// destructor restores the saved descriptor.
class CaptureStderr {
  public:
    CaptureStderr() {
        // Text buffered earlier still goes to the original stderr, not into the capture.
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~CaptureStderr() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::fclose(file_);
    }
    // A copy would close the same descriptor and file twice.
    CaptureStderr(const CaptureStderr&) = delete;
    CaptureStderr& operator=(const CaptureStderr&) = delete;

    // Everything written so far.
    std::string text() const {
        std::fflush(stderr);
        std::string out;
        char buffer[4096];
        // pread leaves alone the file position shared with descriptor 2, so later writes still
        // append and text() can be called repeatedly.
        for (ssize_t n, offset = 0;
             (n = ::pread(::fileno(file_), buffer, sizeof buffer, offset)) > 0; offset += n)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

  private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};
