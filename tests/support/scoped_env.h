// Sets or unsets an environment variable (UTF-8) for the lifetime of a test scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    static std::wstring wide(const std::string& utf8) {
        std::wstring out(utf8.size(), L'\0');
        out.resize(static_cast<std::size_t>(::MultiByteToWideChar(
            CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()))));
        return out;
    }
    // Both the C runtime's copy and the system's (which _wputenv_s updates too).
    void set(const std::optional<std::string>& value) {
        ::_wputenv_s(wide(name_).c_str(), value ? wide(*value).c_str() : L"");
        if (value && value->empty()) ::SetEnvironmentVariableW(wide(name_).c_str(), L"");
    }
#else
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
#endif
    const char* name_;
    std::optional<std::string> old_;
};
