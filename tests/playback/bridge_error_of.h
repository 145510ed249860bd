#pragma once

// The media bridge error code a call throws, or "" when it succeeds.

#include "playback/media_bridge.h"

#include <QString>

namespace lumora::test {

template <typename F> QString errorOf(F&& call)
{
    try {
        call();
    } catch (const MediaBridgeException& error) {
        return error.errorCode();
    }
    return QString();
}

} // namespace lumora::test
