// The SEF reader's cross checks, made once the whole text is read.
#include "detail/SefReader.h"

namespace edi::detail::sef {

// Walks the definitions through the pointer and line lists filled during reading, so a failure can
// name the line of the definition at fault. Waiting for the whole text lets a definition refer to
// one that comes after it.
void Reader::CheckReferences()
{
    if (g_.sets.empty())
        Fail(sawSets_ ? ".SETS defines no transaction set"
                      : "no .SETS section: this is not a SEF guideline, or it is cut short");
    // One index over elements and composites answers with a bit for each kind, since the same id
    // may be both.
    const IdIndex index(g_.elements, g_.composites);
    for (auto& [def, line] : compositeLines_)
        CheckElementRefs(index, *def, line, "composite ", true);
    for (auto& [def, line] : segmentLines_)
        CheckElementRefs(index, *def, line, "segment ", false);
    // Masks come after the element references of composites and segments alike, because CheckMasks
    // relies on the isComposite flags set there.
    for (auto& [def, line] : compositeLines_)
        CheckMasks(*def, line, "composite ");
    for (auto& [def, line] : segmentLines_)
        CheckMasks(*def, line, "segment ");
    for (const auto& [set, line] : setLines_)
        for (const auto& table : set->tables)
            CheckSetNodes(*set, table, line);
    for (const auto& [list, line] : codeLines_) {
        if (!(index.Find(list->elementId) & IdIndex::kElement))
            Fail(line, "code list of element " + list->elementId + ", which .ELMS does not define");
        for (const auto& r : list->restrictions)
            CheckPlace(*list, r, line);
    }
}

void Reader::CheckElementRefs(const IdIndex& index, SegmentDef& def, int line, const std::string& what, bool composite)
{
    for (ElementRef& ref : def.elements) {
        const unsigned kinds = index.Find(ref.id);
        // An id that starts with a letter counts as a composite when one is defined, even if an
        // element has the same id; an id that starts with a digit is taken as a simple element.
        // front() is valid because ReadElementRef refuses an empty id.
        const bool isComposite = IsLetter(ref.id.front()) && (kinds & IdIndex::kComposite);
        if (isComposite && composite)
            Fail(line,
                 "composite " + def.id + " contains composite " + ref.id + "; a composite holds simple elements only");
        if (isComposite) {
            ref.isComposite = true;
        } else if (!(kinds & IdIndex::kElement)) {
            // The message names .COMS just where a composite would have been accepted: in a
            // segment, for an id that does not start with a digit.
            Fail(line, what + def.id + " uses element " + ref.id + ", which "
                           + (composite || IsAsciiDigit(ref.id.front()) ? ".ELMS does not define"
                                                                        : "neither .ELMS nor .COMS defines"));
        }
    }
}

void Reader::CheckMasks(const SegmentDef& def, int line, const std::string& what)
{
    for (std::size_t m = 0; m < def.masks.size(); ++m) {
        const Mask& mask = def.masks[m];
        for (std::size_t p = 0; p < mask.compositeMask.size(); ++p) {
            const int n = mask.compositeMask[p];
            if (n == 0)
                continue;
            // The index needs no test, as ReadMask refuses a mask longer than the elements. For
            // ".#*2" p is 1 and n is 2, so the second element must be a composite with at least
            // two masks. Inside a composite any selector fails, since its elements are simple.
            const ElementRef& ref = def.elements[p];
            const auto at = "mask " + std::to_string(m + 1) + " of " + what + def.id + " picks composite mask "
                            + std::to_string(n) + " at position " + std::to_string(p + 1);
            if (!ref.isComposite)
                Fail(line, at + ", which holds element " + ref.id + ", not a composite");
            // The pointer is used without a null test: isComposite is set when the index has found
            // a composite with this id.
            const CompositeDef* composite = g_.FindComposite(ref.id);
            if (static_cast<std::size_t>(n) > composite->masks.size())
                Fail(line,
                     at + ", but composite " + ref.id + " has " + std::to_string(composite->masks.size()) + " masks");
        }
    }
}

void Reader::CheckSetNodes(const SetDef& set, const std::vector<SetNode>& nodes, int line)
{
    for (const SetNode& node : nodes) {
        // A loop has no definition of its own to look up; its segments are checked in turn, at a
        // depth that ReadLoop has limited.
        if (node.kind == SetNode::Kind::Loop) {
            CheckSetNodes(set, node.children, line);
            continue;
        }
        const SegmentDef* segment = g_.FindSegment(node.id);
        if (!segment)
            Fail(line, "set " + set.id + " uses segment " + node.id + ", which .SEGS does not define");
        // Masks are numbered from 1, so a number equal to the size is the last one, and 0, no mask
        // picked, passes.
        if (static_cast<std::size_t>(node.mask) > segment->masks.size())
            Fail(line, "set " + set.id + " picks mask " + std::to_string(node.mask) + " of segment " + node.id
                           + ", which has " + std::to_string(segment->masks.size()) + " masks");
    }
}

void Reader::CheckPlace(const CodeList& list, const CodeList::Restriction& r, int line)
{
    const auto at = "partner codes of element " + list.elementId + " at " + r.setId + "/"
                    + std::to_string(r.segmentSequence) + "///" + std::to_string(r.position);
    const SetDef* set = g_.FindSet(r.setId);
    if (!set)
        Fail(line, at + " name set " + r.setId + ", which .SETS does not define");
    int count = 0;
    // Compared by address, so FindSet has to return the entry in g_.sets itself, the one ReadSet
    // recorded. Segments in loops are part of the count: with 30 in the set, 30 is accepted and 31
    // refused.
    for (const auto& [s, n] : setSequences_)
        if (s == set)
            count = n;
    if (r.segmentSequence > count)
        Fail(line, at + " name segment " + std::to_string(r.segmentSequence) + " of set " + r.setId + ", which has "
                       + std::to_string(count) + " segments");
}

} // namespace edi::detail::sef
