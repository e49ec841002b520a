// Keeps every exception on this side of the C boundary: an export that fails
// inside answers its documented failure value instead.
// Safe on any thread; the exports it guards share one engine state, which a
// host calls from one thread at a time.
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
