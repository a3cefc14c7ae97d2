// Lookups in the read-only guideline model.
#include "Guideline.h"

#include <algorithm>

namespace edi {

namespace {

// Looks up definitions by id and decides code membership and length limits, without changing the
// model. The Find methods share one template that gives nullptr for a missing id; the pointer it
// returns points into the guideline and is valid as long as that is. CodeList::Contains tries the
// single codes first, then each range.
template <typename Map> auto Find(const Map& map, std::string_view id) -> const typename Map::mapped_type*
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

bool CodeRange::Contains(std::string_view code) const
{
    if (code.size() != first.size())
        return false;
    // Needed because character order alone would let in too much: "J0" sorts between "IZ" and
    // "JD", but '0' is not on the letter wheel of 'D'.
    for (std::size_t i = 0; i < code.size(); ++i)
        if (Wheel(code[i]) != Wheel(first[i]))
            return false;
    // On the wheels of the ends, odometer order is plain character order.
    return first <= code && code <= last;
}

bool CodeSet::Contains(std::string_view code) const
{
    // Codes are a few characters: compare them by hand, not through memcmp.
    const auto less = [](std::string_view a, std::string_view b) {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        return a.size() < b.size();
    };
    // A binary search for the first code not less than the one sought, so the codes must be sorted
    // as less orders them: by unsigned bytes, a prefix before the longer code.
    std::size_t low = 0;
    std::size_t count = size_;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (less((*this)[low + half], code)) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // The search may end past the last code, as it does for an empty set, so low is tested before
    // it is used.
    return low < size_ && (*this)[low] == code;
}

bool CodeList::Contains(std::string_view code) const
{
    if (codes.Contains(code))
        return true;
    return std::any_of(ranges.begin(), ranges.end(), [code](const CodeRange& range) { return range.Contains(code); });
}

const SetDef* Guideline::FindSet(std::string_view id) const
{
    return Find(sets, id);
}

const SegmentDef* Guideline::FindSegment(std::string_view id) const
{
    return Find(segments, id);
}

const CompositeDef* Guideline::FindComposite(std::string_view id) const
{
    return Find(composites, id);
}

const ElementDef* Guideline::FindElement(std::string_view id) const
{
    return Find(elements, id);
}

const CodeList* Guideline::FindCodes(std::string_view id) const
{
    return Find(codes, id);
}

Guideline::Lengths Guideline::LengthsOf(const ElementRef& ref) const
{
    return LengthsOf(ref, FindElement(ref.id));
}

Guideline::Lengths Guideline::LengthsOf(const ElementRef& ref, const ElementDef* def)
{
    // Each limit is chosen by itself: a ref with 0 and 20 over a dictionary entry with 1 and 30
    // gives 1 and 20.
    return {ref.minLength > 0 ? ref.minLength
            : def             ? def->minLength
                              : 0,
            ref.maxLength > 0 ? ref.maxLength
            : def             ? def->maxLength
                              : 0};
}

} // namespace edi
