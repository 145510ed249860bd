#pragma once

// Runs a coroutine to completion in a nested event loop and hands back its value or rethrows its
// exception. (QCoro::waitFor of this QCoro version never returns when the task throws.)

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace lumora::test {

namespace detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error, bool& done,
                      QEventLoop& loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            value = co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

struct Unit
{
};

} // namespace detail

template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;
    std::optional<Stored> value;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<> t, std::exception_ptr& e, bool& d, QEventLoop& l) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
            l.quit();
        };
        auto running = wrapper(std::move(task), error, done, loop);
        if (!done)
            loop.exec();
    } else {
        auto running = detail::capture(std::move(task), value, error, done, loop);
        if (!done)
            loop.exec();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace lumora::test
