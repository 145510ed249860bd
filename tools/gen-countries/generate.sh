#!/bin/sh
# Regenerates app/core/country_table_data.cpp from ICU's locale data (needs libicu-dev).
# Not part of the build: the generated file is committed and the app does not link ICU.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${CXX:-clang++-14} -std=c++20 -O1 -o "$tmp/gen_countries" "$here/gen_countries.cpp" \
    $(pkg-config --cflags --libs icu-uc icu-i18n)
"$tmp/gen_countries" "$root/app/core/country_table_data.cpp"
