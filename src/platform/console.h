// For a program run from a console: the user's requests to stop it, and
// whether its error stream is a terminal.
#pragma once

#include <functional>
#include <memory>

namespace dunmarr::platform {

// Watches, while it exists, for the user asking a console program to stop
// (SIGINT and SIGTERM on POSIX; Ctrl+C, Ctrl+Break and closing the console on
// Windows) and calls on_interrupt on a thread of its own for each request,
// with how many have come so far (1 for the first). Create it before other
// threads start. At most one exists at a time.
class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void(int count)> on_interrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the standard error stream is a terminal (a console on Windows).
bool stderr_is_terminal();

// For a program without a console of its own (the launcher on Windows, a
// window-subsystem program) that has something to print: its standard output
// and error go where the program that started it shows them. A stream already
// redirected to a file or a pipe stays as it is; one without anywhere to go
// goes to the console of the parent process (a command prompt), when it has
// one. The command prompt does not wait for such a program, so the text comes
// after its next prompt. On POSIX the streams are always the parent's: nothing
// to do.
void use_parent_console();

}  // namespace dunmarr::platform
