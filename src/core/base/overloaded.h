// A visitor made of lambdas, for std::visit.
#pragma once

namespace dunmarr {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Written out for compilers without aggregate deduction (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace dunmarr
