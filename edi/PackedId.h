// Segment and loop ids packed into one integer, so that matching an id
// against a table is an integer compare instead of a string compare.
#pragma once

#include <cstdint>
#include <string_view>

namespace edi {

// The longest id that packs; a longer or an empty one packs to 0 and is
// compared as text.
inline constexpr std::size_t kMaxPackedId = 7;

// The id's bytes with its length in the top byte, so that no two ids of up
// to kMaxPackedId characters share a key; 0 for any other id.
constexpr std::uint64_t PackId(std::string_view id)
{
    if (id.empty() || id.size() > kMaxPackedId)
        return 0;
    std::uint64_t key = std::uint64_t{id.size()} << 56;
    for (std::size_t i = 0; i < id.size(); ++i)
        key |= std::uint64_t{static_cast<unsigned char>(id[i])} << (8 * i);
    return key;
}

} // namespace edi
