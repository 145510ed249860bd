#pragma once

// Catalog items made 64 at a time in one allocation with one reference count. A large catalog
// (250,000 items) then needs a fraction of the allocations, and each item is filled in place. Each
// item's pointer shares its block's ownership: an item kept after its catalog keeps its block (and
// its 63 neighbours) alive. One ItemBlocks per building thread.

#include "core/catalog_types.h"

#include <memory>

namespace lumora {

class ItemBlocks
{
public:
    static constexpr int kItemsPerBlock = 64;

    ItemBlocks() = default;
    // Two builders must never hand out the same slots.
    ItemBlocks(const ItemBlocks&) = delete;
    ItemBlocks& operator=(const ItemBlocks&) = delete;
    ItemBlocks(ItemBlocks&&) noexcept = default;
    ItemBlocks& operator=(ItemBlocks&&) noexcept = default;

    // A fresh default item of the current block; fill it, then share it with pointerTo().
    MediaItem& next()
    {
        if (!m_block || m_used == kItemsPerBlock) {
            m_block = std::make_shared<MediaItem[]>(kItemsPerBlock);
            m_used = 0;
        }
        return m_block[m_used++];
    }

    // The shared pointer to the item last handed out by next().
    MediaItemPtr pointerTo(const MediaItem& item) const
    {
        Q_ASSERT(m_block && &item == &m_block[m_used - 1]);
        return MediaItemPtr(m_block, &item);
    }

private:
    std::shared_ptr<MediaItem[]> m_block;
    int m_used = 0;
};

} // namespace lumora
