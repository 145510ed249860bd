#include "core/epg_text.h"

#include <simdjson.h>

namespace lumora::textscan {

bool isWellFormedUtf8(QByteArrayView bytes)
{
    return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
}

} // namespace lumora::textscan
