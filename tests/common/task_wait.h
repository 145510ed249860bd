#pragma once

// The one way tests wait for a coroutine: runs it to completion in a nested event loop, hands
// back its value or rethrows its exception, and gives up with an exception after a time limit
// instead of hanging the test (QCoro::waitFor of this QCoro version never returns when the task
// throws).

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace lumora::test {

inline constexpr int kTaskWaitMs = 60000;

namespace detail {

struct Unit
{
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>>& value,
                      std::exception_ptr& error, bool& done, QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace();
        } else {
            value = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

} // namespace detail

template <typename T> T await(QCoro::Task<T>&& task, int timeoutMs = kTaskWaitMs)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, detail::Unit, T>> value;
    auto running = detail::capture(std::move(task), value, error, done, loop);
    if (!done) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(timeoutMs);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("task did not finish in time");
    // What the task's last step posted (queued signals, deferred deletes) is handled before the
    // test looks.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// A task the caller still holds: waited for (and used up) the same way.
template <typename T> T await(QCoro::Task<T>& task, int timeoutMs = kTaskWaitMs)
{
    return await(std::move(task), timeoutMs);
}

} // namespace lumora::test
