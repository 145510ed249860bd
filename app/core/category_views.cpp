/*
 * Turns the derived category and country data into display text, taking country names and flags
 * from the country table.
 */
#include "category_views.h"

#include "country_table.h"

namespace lumora {

QString countryAssignmentModeName(CountryAssignmentMode mode)
{
    return mode == CountryAssignmentMode::manual ? QStringLiteral("manual") : QStringLiteral("automatic");
}

QString CategoryView::labelFor(QStringView language) const
{
    // Tests the override rather than the text, so a user who typed "General" keeps that word in
    // Turkish too.
    if (override.label)
        return label;
    if (label == u"General")
        return language == u"tr" ? QStringLiteral("Genel") : label;
    return label;
}

QString CountryView::labelFor(QStringView language) const
{
    return countryLabel(code, language);
}

QString CountryView::flag() const
{
    return countryFlag(code);
}

} // namespace lumora
