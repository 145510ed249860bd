#pragma once

// Large transient buffers (an inflated cache file, a decoded provider list, the JSON reader's
// tape and strings) are written once from start to end. A first touch of fresh memory costs
// several milliseconds per MiB in 4 KiB pages on the virtual machines we measure on, and a small
// fraction of that in 2 MiB pages; where the kernel leaves huge pages to the program ("madvise"
// mode), ask for them. Advice only: nothing changes when the kernel declines.

#include <simdjson.h>

#include <cstddef>

namespace lumora {

// Advises the whole 2 MiB pages inside [data, data + bytes); small buffers are left alone.
void adviseHugePages(const void* data, size_t bytes) noexcept;

// The same for a DOM parser's buffers, after parser.allocate(capacity).
void adviseHugePages(simdjson::dom::parser& parser) noexcept;

} // namespace lumora
