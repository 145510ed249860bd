#pragma once

// The coroutine primitives every library waits with (UI thread, QCoro tasks):
//  - SharedResult<T>: one result awaited by any number of coroutines (a shared start-up run,
//    one download per fingerprint, one engine reply). Waiters resume in a later event-loop
//    turn, never inside the code that completes the result.
//  - SerialQueue: operations one after another; each starts after the previous one has finished,
//    whatever its outcome. Either hand it a task factory (`run`) or hold a `Turn`.
//  - Lifetime + guardedBy: waits that may outlive their owner. A detached coroutine of an object
//    resumes after the object may have been destroyed; its guarded waits then throw OwnerGone,
//    which is no std::exception, so it passes every typed catch and ends the coroutine without
//    touching the object.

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

// Thrown by a guarded wait whose owner is gone. Deliberately not a std::exception.
struct OwnerGone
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
        if (m_state->done)
            return;
        m_state->value = std::move(value);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (m_state->done)
            return;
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
        out.fail(std::current_exception()); // handed on whatever it is, to every waiter
    }
}

// Owned by an object whose detached coroutines may outlive it. close() (the owner's destructor
// calls it first, before releasing anything its operations wait on) makes every guarded wait of
// those coroutines end in OwnerGone.
class Lifetime
{
public:
    class Token
    {
    public:
        bool alive() const { return *m_open; }
        void check() const
        {
            if (!alive())
                throw OwnerGone{};
        }

    private:
        friend class Lifetime;
        explicit Token(std::shared_ptr<const bool> open) : m_open(std::move(open)) {}
        std::shared_ptr<const bool> m_open;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    ~Lifetime() { close(); }

    void close() { *m_open = false; }
    bool alive() const { return *m_open; }
    Token token() const { return Token(m_open); }

private:
    std::shared_ptr<bool> m_open = std::make_shared<bool>(true);
};

// `task`'s outcome, or OwnerGone when the owner closed while it ran.
template <typename T> QCoro::Task<T> guardedBy(Lifetime::Token owner, QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            owner.check(); // a failure that arrives after the close is no one's to handle
            throw;
        }
        owner.check();
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            owner.check();
            throw;
        }
        owner.check();
        co_return std::move(*value);
    }
}

template <typename T> QCoro::Task<T> guardedBy(Lifetime::Token owner, SharedResult<T> result)
{
    auto wait = [](SharedResult<T> r) -> QCoro::Task<T> { co_return co_await r; };
    co_return co_await guardedBy(std::move(owner), wait(std::move(result)));
}

class SerialQueue
{
public:
    // Held by the operation whose turn it is; the next one starts when it is destroyed, also
    // when the operation ends with an exception.
    class Turn
    {
    public:
        explicit Turn(SharedResult<Unit> done) : m_done(std::move(done)) {}
        Turn(Turn&& other) noexcept : m_done(other.m_done), m_held(std::exchange(other.m_held, false)) {}
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn()
        {
            if (m_held)
                m_done.resolve(Unit{});
        }

    private:
        SharedResult<Unit> m_done;
        bool m_held = true;
    };

    // `co_await queue.turn()` yields the Turn once every earlier turn has ended. The queue
    // itself may be destroyed meanwhile; a wait abandoned before its turn passes the turn on.
    class TurnWait
    {
    public:
        TurnWait(SharedResult<Unit> previous, SharedResult<Unit> mine)
            : m_previous(std::move(previous)), m_mine(std::move(mine))
        {
        }
        TurnWait(const TurnWait&) = delete;
        TurnWait& operator=(const TurnWait&) = delete;
        ~TurnWait()
        {
            if (!m_handedOut)
                m_mine.resolve(Unit{});
        }
        bool await_ready() const noexcept { return m_previous.isDone(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_previous.await_suspend(waiter); }
        Turn await_resume()
        {
            m_handedOut = true;
            return Turn(m_mine);
        }

    private:
        SharedResult<Unit> m_previous;
        SharedResult<Unit> m_mine;
        bool m_handedOut = false;
    };

    TurnWait turn()
    {
        SharedResult<Unit> mine;
        SharedResult<Unit> previous = std::exchange(m_tail, mine);
        return TurnWait(std::move(previous), std::move(mine));
    }

    // `factory` is called (and its task started) only after every earlier task has finished.
    template <typename Factory> auto run(Factory factory) -> decltype(factory())
    {
        return runInTurn(*this, std::move(factory));
    }

    // The same for an owner's operation: `factory` is not called once the owner has closed, and
    // the wait for the result is guarded.
    template <typename Factory> auto run(Lifetime::Token owner, Factory factory) -> decltype(factory())
    {
        auto checked = [owner, factory = std::move(factory)]() mutable {
            owner.check();
            return factory();
        };
        return guardedBy(owner, runInTurn(*this, std::move(checked)));
    }

    bool idle() const { return m_tail.isDone(); }

private:
    // The queue is touched only before the first wait.
    template <typename Factory>
    static auto runInTurn(SerialQueue& queue, Factory factory) -> decltype(factory())
    {
        const Turn mine = co_await queue.turn();
        using Result = typename std::remove_cvref_t<decltype(factory())>::value_type;
        if constexpr (std::is_void_v<Result>)
            co_await factory();
        else
            co_return co_await factory();
    }

    SharedResult<Unit> m_tail = [] {
        SharedResult<Unit> done;
        done.resolve(Unit{});
        return done;
    }();
};

} // namespace lumora
