// A value or an error, returned by engine functions instead of exceptions.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace dunmarr {

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    // Anything that makes an error but not a value, e.g. one kind of an error union.
    template <class U>
        requires(!std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, E> &&
                 std::is_constructible_v<E, U &&>)
    Result(U&& error) : v_(std::in_place_index<1>, E(std::forward<U>(error))) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
struct Ok {};

}  // namespace dunmarr
