#pragma once

// Fixed bilingual texts of the library screens, looked up by name from QML.

#include <QString>
#include <QVariantMap>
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

// Every text of the table in one language, by name: QML binds `model.texts.name`, which follows
// a language change (a call to an invokable would keep the text it first got).
template <std::size_t N> QVariantMap fixedTexts(const FixedText (&table)[N], bool english)
{
    QVariantMap texts;
    for (const auto& entry : table)
        texts.insert(QString::fromUtf16(entry.name), QString::fromUtf16(english ? entry.english : entry.turkish));
    return texts;
}

} // namespace lumora
