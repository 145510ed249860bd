#pragma once

// Awaits a controller change and tells whether it was saved; a failure is an answer here, not an
// exception, because the category screens report it in place.

#include "core/log_categories.h"
#include "core/redact.h"

#include <qcoro/qcorotask.h>

namespace lumora {

inline QCoro::Task<bool> changeSaved(QCoro::Task<void> change)
{
    try {
        co_await change;
    } catch (const std::exception& e) {
        qCWarning(lcUi).noquote() << "category change not saved:" << redactedWhat(e);
        co_return false;
    }
    co_return true;
}

} // namespace lumora
