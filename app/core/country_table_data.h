#pragma once

// Raw rows of the country table, generated once by tools/gen-countries into
// country_table_data.cpp. Use country_table.h instead.

#include <cstddef>

namespace lumora::detail {

struct CountryRowSource
{
    char code[3];
    const char16_t* english;
    const char16_t* turkish;
};

extern const CountryRowSource countryRowSources[];
extern const std::size_t countryRowSourceCount;

} // namespace lumora::detail
