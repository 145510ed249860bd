#pragma once

// Runs coroutines of one kind strictly one after another on the owning thread: each awaits its
// turn and holds it until its Turn goes out of scope, also when it ends with an exception, so a
// failed operation never blocks the next one.

#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>

namespace lumora {

class OperationQueue : public std::enable_shared_from_this<OperationQueue>
{
public:
    class Turn
    {
    public:
        explicit Turn(std::shared_ptr<OperationQueue> queue) : m_queue(std::move(queue)) {}
        Turn(Turn&& other) noexcept : m_queue(std::move(other.m_queue)) {}
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        ~Turn()
        {
            if (m_queue)
                m_queue->release();
        }

    private:
        std::shared_ptr<OperationQueue> m_queue;
    };

    struct Awaiter
    {
        std::shared_ptr<OperationQueue> queue;
        bool await_ready() const noexcept
        {
            if (queue->m_busy)
                return false;
            queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue->m_waiters.push_back(waiter); }
        Turn await_resume() { return Turn(queue); }
    };

    static std::shared_ptr<OperationQueue> create() { return std::shared_ptr<OperationQueue>(new OperationQueue); }

    Awaiter next() { return Awaiter{shared_from_this()}; }
    bool busy() const { return m_busy; }

private:
    OperationQueue() = default;

    void release()
    {
        if (m_waiters.empty()) {
            m_busy = false;
            return;
        }
        // The next operation starts in a later event-loop turn, never inside the previous one's
        // completion.
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace lumora
