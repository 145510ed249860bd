/*
 * Asks Linux to back large buffers with 2 MiB pages, either one given range or a simdjson parser's
 * own buffers; elsewhere it does nothing.
 */
#include "huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace lumora {

void adviseHugePages(const void* data, size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (!data || bytes < 2 * kHuge)
        return;
    // The start rounds up and the end down, keeping the advice inside the buffer: 5 MiB starting
    // at 1 MiB covers 2 to 6 MiB.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void adviseHugePages(simdjson::dom::parser& parser) noexcept
{
    // Lower bounds of what simdjson allocates for a capacity, so the advice stays inside.
    const size_t capacity = parser.capacity();
    adviseHugePages(parser.doc.tape.get(), (capacity + 3) * sizeof(uint64_t));
    adviseHugePages(parser.doc.string_buf.get(), 5 * capacity / 3);
    if (parser.implementation)
        adviseHugePages(parser.implementation->structural_indexes.get(), capacity * sizeof(uint32_t));
}

} // namespace lumora
