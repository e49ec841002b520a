// Keeps every exception on this side of the C boundary: an export that fails
// inside answers its documented failure value instead.
#pragma once

#include <utility>

namespace quilvane {

template <typename R, typename Body>
R Guarded(R failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace quilvane
