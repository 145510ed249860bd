#pragma once

// Field checks shared by the update manifests. Each takes `refuse`, a function that throws the
// manifest's own invalid-manifest exception, and calls it when the value breaks the rule.

#include "core/json.h"

#include <QStringView>

namespace lumora::manifest_rules {

// A JSON integer (never a real such as 1.0) within low..high.
template <typename Refuse> qint64 integerIn(const JsonValue& value, qint64 low, qint64 high, Refuse refuse)
{
    if (!value.isInt() || value.toInt() < low || value.toInt() > high)
        refuse();
    return value.toInt();
}

template <typename Refuse> const QString& stringOf(const JsonValue& value, Refuse refuse)
{
    if (!value.isString())
        refuse();
    return value.toString();
}

// U+0000–U+001F or U+007F; tab, line feed and carriage return pass when allowed.
inline bool hasControl(QStringView text, bool allowTabAndLineEnds)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == 0x7f || (c < 0x20 && !(allowTabAndLineEnds && (c == u'\t' || c == u'\n' || c == u'\r'))))
            return true;
    }
    return false;
}

} // namespace lumora::manifest_rules
