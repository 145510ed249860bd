/*
 * Converts ISO-8601 text to epoch milliseconds and back with integer arithmetic on the proleptic
 * Gregorian calendar. parseIsoDateTime walks the text with a Scanner, turns the date into a day
 * number through daysFromCivil and adds the time fields as milliseconds, so fields past their
 * usual range simply carry over. A zone offset is then subtracted, while a text without one counts
 * as UTC or goes through QDateTime as local wall-clock time. formatIsoUtc takes the reverse path
 * through civilFromDays.
 */
#include "iso_time.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>

namespace lumora {

// Counts years from 1 March, so the leap day comes last, in eras of 400 years or 146097 days.
// 2024-02-29 belongs to year 2023 of that count: era 5, year 23, day 365, hence day 8765 of the
// era and 5 * 146097 + 8765 - 719468 = 19782.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Normalise the month first so that rolled-over months land in the right year.
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    // Needs the year line above to have seen the raw month. The second remainder handles zero and
    // negative months: month 0 becomes 12 of the year before.
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2;
    // Integer division truncates toward zero; the shift by 399 makes it round down, so year -1 is
    // year 399 of era -1.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // The day is added without a range check, which lets day 32 or day 0 run into the neighbouring
    // month.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

namespace {

struct Civil
{
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil for in-range dates. Day 0 becomes 719468: era 4, day 135080 of it,
// year 369, day 306 counted from March, month index 10, which gives 1 January and moves 1969 on to
// 1970.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2), m, d};
}

// Cursor over a view of the caller's text. A failed eat() or digits() leaves the position where it
// was, so optional parts can be tried in turn.
class Scanner
{
public:
    explicit Scanner(QStringView t) : m_t(t) {}
    bool atEnd() const { return m_i >= m_t.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_t[m_i]; }
    bool eat(QChar c)
    {
        if (peek() == c) {
            ++m_i;
            return true;
        }
        return false;
    }
    static bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
    // Exactly n ASCII digits.
    bool digits(int n, qint64& out)
    {
        if (m_t.size() - m_i < n)
            return false;
        qint64 v = 0;
        for (int k = 0; k < n; ++k) {
            const QChar c = m_t[m_i + k];
            if (!isDigit(c))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        m_i += n;
        out = v;
        return true;
    }
    int countDigits() const
    {
        int n = 0;
        while (m_i + n < m_t.size() && isDigit(m_t[m_i + n]))
            ++n;
        return n;
    }
    qsizetype pos() const { return m_i; }

private:
    QStringView m_t;
    qsizetype m_i = 0;
};

} // namespace

std::optional<Millis> parseIsoDateTime(QStringView text, ZonelessTime zoneless)
{
    Scanner s(text);
    // Year: optional sign and 4 to 6 digits. Without a separator the year takes exactly four
    // digits when followed by month and day digits ("20240301").
    bool negative = false;
    if (s.peek() == QLatin1Char('+') || s.peek() == QLatin1Char('-'))
        negative = s.eat(QLatin1Char('-')) || (s.eat(QLatin1Char('+')), false);
    const int yearDigits = s.countDigits();
    if (yearDigits < 4)
        return std::nullopt;
    // Four to six digits are all year and need dashes to follow. With eight digits the last four
    // are month and day; seven would leave a three-digit year and are refused.
    int useYear = yearDigits;
    if (yearDigits > 6) {
        // Basic form: year of 4 digits followed by MMDD; longer signed years are not basic.
        useYear = yearDigits - 4;
        if (useYear < 4 || useYear > 6)
            return std::nullopt;
    }
    qint64 year = 0, month = 0, day = 0;
    if (!s.digits(useYear, year))
        return std::nullopt;
    if (negative)
        year = -year;
    const bool dashed = s.eat(QLatin1Char('-'));
    if (!s.digits(2, month))
        return std::nullopt;
    if (dashed && !s.eat(QLatin1Char('-')))
        return std::nullopt;
    if (!s.digits(2, day))
        return std::nullopt;

    qint64 hour = 0, minute = 0, second = 0, millis = 0;
    bool hasZone = false;
    qint64 offsetMinutes = 0;
    if (!s.atEnd()) {
        if (!s.eat(QLatin1Char('T')) && !s.eat(QLatin1Char(' ')))
            return std::nullopt;
        if (!s.digits(2, hour))
            return std::nullopt;
        const bool colon = s.eat(QLatin1Char(':'));
        // Minutes and seconds are optional, but a colon commits to two digits after it: "T18" and
        // "T1830" are read, "T18:" is not.
        if (s.countDigits() >= 2) {
            s.digits(2, minute);
            const bool colon2 = s.eat(QLatin1Char(':'));
            if (s.countDigits() >= 2) {
                s.digits(2, second);
                if (s.eat(QLatin1Char('.')) || s.eat(QLatin1Char(','))) {
                    const int n = s.countDigits();
                    if (n == 0)
                        return std::nullopt;
                    qint64 frac = 0;
                    // Milliseconds from the first three digits; further digits are dropped.
                    for (int k = 0; k < n; ++k) {
                        qint64 digit = 0;
                        s.digits(1, digit);
                        if (k < 3)
                            frac = frac * 10 + digit;
                    }
                    // Pads short fractions: ".5" gives 5, then 50, then 500 ms.
                    for (int k = n; k < 3; ++k)
                        frac *= 10;
                    millis = frac;
                }
            } else if (colon2) {
                return std::nullopt;
            }
        } else if (colon) {
            return std::nullopt;
        }
        s.eat(QLatin1Char(' '));
        if (s.eat(QLatin1Char('Z')) || s.eat(QLatin1Char('z'))) {
            hasZone = true;
        } else if (s.peek() == QLatin1Char('+') || s.peek() == QLatin1Char('-')) {
            const bool minus = s.peek() == QLatin1Char('-');
            s.eat(s.peek());
            qint64 oh = 0, om = 0;
            if (!s.digits(2, oh))
                return std::nullopt;
            s.eat(QLatin1Char(':'));
            if (s.countDigits() >= 2)
                s.digits(2, om);
            offsetMinutes = (oh * 60 + om) * (minus ? -1 : 1);
            hasZone = true;
        }
        if (!s.atEnd())
            return std::nullopt;
    }

    const qint64 days = daysFromCivil(year, month, day);
    // Guard the multiplication: anything this far out is outside the range anyway.
    if (days > 200'000'000 || days < -200'000'000)
        return std::nullopt;
    qint64 ms = days * 86'400'000 + hour * 3'600'000 + minute * 60'000 + second * 1000 + millis;
    if (hasZone) {
        // A zone ahead of UTC means an earlier instant: 18:30+02:00 is 16:30 UTC.
        ms -= offsetMinutes * 60'000;
    } else if (zoneless == ZonelessTime::local) {
        // Interpret the (normalised) wall-clock time in the local zone.
        qint64 wallDays = ms / 86'400'000;
        // Splits into day and time of day, rounding down before 1970: -1 ms is day -1 at
        // 23:59:59.999.
        qint64 wallRem = ms % 86'400'000;
        if (wallRem < 0) {
            wallRem += 86'400'000;
            --wallDays;
        }
        const Civil c = civilFromDays(wallDays);
        // Narrower than the instant range: a local year 150000 is refused, though the same text
        // with "Z" parses.
        if (c.year < -9999 || c.year > 99999)
            return std::nullopt;
        const QDateTime local(QDate(int(c.year), c.month, c.day),
                              QTime::fromMSecsSinceStartOfDay(int(wallRem)), Qt::LocalTime);
        ms = local.toMSecsSinceEpoch();
    }
    if (ms > kMaxInstantMs || ms < -kMaxInstantMs)
        return std::nullopt;
    return ms;
}

QString formatIsoUtc(Millis ms)
{
    qint64 days = ms / 86'400'000;
    qint64 rem = ms % 86'400'000;
    // A negative remainder borrows a day, so the time fields below are not negative.
    if (rem < 0) {
        rem += 86'400'000;
        --days;
    }
    const Civil c = civilFromDays(days);
    const int h = int(rem / 3'600'000);
    const int mi = int(rem / 60'000 % 60);
    const int se = int(rem / 1000 % 60);
    const int mil = int(rem % 1000);
    QString year;
    if (c.year >= 0 && c.year <= 9999)
        year = QStringLiteral("%1").arg(c.year, 4, 10, QLatin1Char('0'));
    else
        year = (c.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(qAbs(c.year), 6, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(year)
        .arg(c.month, 2, 10, QLatin1Char('0'))
        .arg(c.day, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(mi, 2, 10, QLatin1Char('0'))
        .arg(se, 2, 10, QLatin1Char('0'))
        .arg(mil, 3, 10, QLatin1Char('0'));
}

// Follows the system's wall clock, which can be set back, so differences between two calls are not
// reliable durations.
Millis nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace lumora
