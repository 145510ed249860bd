#pragma once

// Fixed bilingual texts of the library screens, looked up by name from QML.

#include <QString>
#include <QStringView>

#include <cstddef>

namespace lumora {

struct FixedText
{
    const char16_t* name;
    const char16_t* turkish;
    const char16_t* english;
};

// The text called `name` in the table, English or Turkish; empty when the table has no such name.
template <std::size_t N> QString fixedText(const FixedText (&table)[N], QStringView name, bool english)
{
    for (const auto& entry : table) {
        if (name == QStringView(entry.name))
            return QString::fromUtf16(english ? entry.english : entry.turkish);
    }
    return {};
}

} // namespace lumora
