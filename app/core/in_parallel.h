#pragma once

// Two halves of one piece of work side by side: the large-input paths (playlist checks and scan,
// cache compression and reading, Xtream lists) split their input in two and join the results in
// order, so they give what a sequential run gives.

#include "core/thread_priority.h"

#include <exception>
#include <thread>

namespace lumora {

enum class HalfPriority {
    same,  // `first` on the calling thread, `second` on a thread of its own
    lower, // both on threads of their own at a lower priority (nice 10), so that a UI thread on
           // a two-core machine still gets a core; the calling thread, perhaps a shared pool
           // thread, only waits and keeps its priority
};

// Runs both and returns once both have finished. An exception of either is rethrown here after
// both finished, the first's before the second's.
template <typename First, typename Second>
void inParallel(First&& first, Second&& second, HalfPriority priority = HalfPriority::same)
{
    std::exception_ptr errors[2];
    const auto guarded = [&errors, priority](int which, auto& half) {
        return [&errors, &half, which, priority] {
            if (priority == HalfPriority::lower)
                lowerCurrentThreadPriority();
            try {
                half();
            } catch (...) {
                errors[which] = std::current_exception();
            }
        };
    };
    std::thread secondThread(guarded(1, second));
    if (priority == HalfPriority::lower) {
        std::thread(guarded(0, first)).join();
    } else {
        try {
            first();
        } catch (...) {
            errors[0] = std::current_exception();
        }
    }
    secondThread.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace lumora
