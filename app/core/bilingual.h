#pragma once

#include <QString>

namespace lumora {

// The language is always "tr" or "en"; anything but "en" reads as Turkish (the default).
inline bool isEnglish(const QString& language)
{
    return language == QLatin1String("en");
}

// Picks the English text when the language is "en" and the Turkish one otherwise.
inline QString t(const QString& language, const QString& turkish, const QString& english)
{
    return isEnglish(language) ? english : turkish;
}

// The same for UTF-16 literals (u"…"), converted only once chosen.
inline QString t(const QString& language, const char16_t* turkish, const char16_t* english)
{
    return QString::fromUtf16(isEnglish(language) ? english : turkish);
}

// The selector bound to one language, for code that formats many texts at once.
class Texts
{
public:
    explicit Texts(QString language) : m_language(std::move(language)) {}
    QString t(const QString& turkish, const QString& english) const
    {
        return lumora::t(m_language, turkish, english);
    }
    const QString& language() const { return m_language; }

private:
    QString m_language;
};

} // namespace lumora
