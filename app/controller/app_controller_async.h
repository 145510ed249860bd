#pragma once

// Two small coroutine primitives the controller is built from:
//  - SharedResult<T>: one result awaited by any number of coroutines (a shared start-up run,
//    one download per fingerprint). Waiters resume in a later event-loop turn, never inside the
//    code that completes the result.
//  - SerialQueue: a completion chain; each task starts after the previous one has finished,
//    whatever its outcome, and the caller receives its own task's outcome.

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumora {

struct Unit
{
};

template <typename T> class SharedResult
{
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    SharedResult() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->done; }
    bool sameAs(const SharedResult& other) const { return m_state == other.m_state; }

    void resolve(T value)
    {
        m_state->value = std::move(value);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        m_state->error = std::move(error);
        finish();
    }

    // Awaiting yields a copy of the value or rethrows the failure.
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
    T await_resume() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }

private:
    void finish()
    {
        m_state->done = true;
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto waiter : waiters)
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    std::shared_ptr<State> m_state;
};

// Runs `task` to its end and hands its outcome to `out`.
template <typename T> QCoro::Task<> settleInto(QCoro::Task<T> task, SharedResult<T> out)
{
    try {
        out.resolve(co_await std::move(task));
    } catch (...) {
        out.fail(std::current_exception());
    }
}

class SerialQueue
{
public:
    // `factory` is called (and its task started) only after every earlier task has finished.
    template <typename Factory> auto run(Factory factory) -> decltype(factory())
    {
        SharedResult<Unit> previous = m_tail;
        SharedResult<Unit> mine;
        m_tail = mine;
        return runAfter(std::move(factory), std::move(previous), std::move(mine));
    }

    bool idle() const { return m_tail.isDone(); }

private:
    template <typename Factory>
    static auto runAfter(Factory factory, SharedResult<Unit> previous, SharedResult<Unit> mine) -> decltype(factory())
    {
        try {
            co_await previous;
        } catch (...) {
        }
        using Result = typename std::remove_cvref_t<decltype(factory())>::value_type;
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await factory();
                mine.resolve(Unit{});
                co_return;
            } else {
                Result result = co_await factory();
                mine.resolve(Unit{});
                co_return result;
            }
        } catch (...) {
            mine.resolve(Unit{});
            throw;
        }
    }

    SharedResult<Unit> m_tail = [] {
        SharedResult<Unit> done;
        done.resolve(Unit{});
        return done;
    }();
};

} // namespace lumora
