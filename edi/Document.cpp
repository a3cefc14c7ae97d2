// The object model's handles: segments, sets, groups, interchanges and the
// document, and the resolution of a path against a set of the guideline. The
// set index is built in DocumentIndex.cpp, values are kept by DocumentStore.cpp.
#include "DocumentData.h"
#include "SegmentPath.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace edi {

using detail::DocumentData;
using detail::Node;
using detail::Place;

namespace {

using detail::PathStep;
using detail::Ref;

// Walks both strings with one index each, stepping over spaces, so no stripped copies are made.
// "00 40 10" equals "004010", and a string of spaces equals an empty one. Case counts.
bool SameIgnoringSpaces(std::string_view a, std::string_view b)
{
    auto next = [](std::string_view s, std::size_t& i) {
        while (i < s.size() && s[i] == ' ')
            ++i;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        next(a, i);
        next(b, j);
        // The strings are equal only when both run out together. Leaving here as soon as one ends
        // also keeps the indexing below within bounds.
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i++] != b[j++])
            return false;
    }
}

// Ends the message about an unknown set. The ids are sorted so that the text does not depend on
// the order in which g.sets yields them, and they are views into g, which must outlive the call.
std::string SetList(const Guideline& g)
{
    std::vector<std::string_view> ids;
    for (const auto& [id, set] : g.sets)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    if (ids.empty())
        return "it defines none";
    std::string out = "it has ";
    for (std::size_t i = 0; i < ids.size() && i < 10; ++i) {
        if (i)
            out += ", ";
        out += ids[i];
    }
    // With 12 sets the message names the first ten and then ", ...".
    if (ids.size() > 10)
        out += ", ...";
    return out;
}

// The child of container at (place, occurrence), created in writing order
// when missing. cursor, for the set's top level, is where the search starts
// when the child comes after it.
Node* FindOrCreate(DocumentData& doc, Node& container, Ref* cursor, const Place& place, std::uint32_t occurrence)
{
    // Children form a ring: container.child is the last one and its next is the first. They are
    // kept sorted by place number, then by occurrence, so (3,1), (5,1), (5,2) is a valid order.
    // The search and the links below both depend on that order.
    const std::uint32_t number = place.number;
    auto before
        = [&](const Node* n) { return n->place < number || (n->place == number && n->occurrence < occurrence); };
    auto same = [&](const Node* n) { return n->place == number && n->occurrence == occurrence; };
    detail::Arena& arena = doc.nodes;
    Node* tail = container.child ? arena.Get<Node>(container.child) : nullptr;
    Node* prev = nullptr;
    Node* next = nullptr;
    Ref nextRef = 0;
    // A last child that sorts before the wanted one means that nothing needs searching: next stays
    // null and the new node is appended. Otherwise the child exists already or belongs somewhere
    // before the tail.
    if (tail && !before(tail)) {
        if (same(tail))
            return tail;
        nextRef = tail->next;
        // The cursor is only a hint. It is used when its node sorts strictly before the wanted
        // one; otherwise the search starts at the first child, because the ring cannot be walked
        // backwards.
        if (cursor && *cursor) {
            Node* at = arena.Get<Node>(*cursor);
            if (before(at)) {
                prev = at;
                nextRef = at->next;
            }
        }
        next = arena.Get<Node>(nextRef);
        while (before(next)) { // ends at the tail at the latest
            prev = next;
            nextRef = next->next;
            next = arena.Get<Node>(nextRef);
        }
        // The walk stopped at the first child not before the wanted one. If that is not the child
        // itself, the child is missing and belongs between prev and next: asking for (4,1) among
        // (3,1), (5,1) stops at (5,1).
        if (same(next)) {
            if (cursor)
                *cursor = nextRef;
            return next;
        }
    }
    // tail, prev and next are used after this call, so the arena must leave existing nodes where
    // they are when it makes a new one.
    const Ref ref = doc.NewNode(place, occurrence);
    Node* node = arena.Get<Node>(ref);
    // An only child is both first and last, so it points to itself.
    if (!tail) {
        node->next = ref;
        container.child = ref;
    } else if (!next) {
        // The common case: built in writing order.
        node->next = tail->next;
        // The new node has already taken over the old tail's link to the first child. Redirecting
        // the old tail before that would lose the start of the ring.
        tail->next = ref;
        container.child = ref;
    } else {
        // Without a prev the new node goes before the first child, and the link to change is the
        // tail's. container.child stays as it is, since the tail is still last.
        node->next = nextRef;
        (prev ? prev : tail)->next = ref;
    }
    // The next lookup in writing order can start from here instead of from the first child.
    if (cursor)
        *cursor = ref;
    return node;
}

std::string Times(int n)
{
    return n == 1 ? "once" : std::to_string(n) + " times";
}

} // namespace

// EdiSegment

EdiSegment::EdiSegment(std::shared_ptr<DocumentData> doc, Node* node)
    : doc_(std::move(doc))
    , node_(node)
{
}

// Stops a handle that has no node before its document is touched. Callers take their node through
// here rather than reading node_ directly.
Node& EdiSegment::Checked() const
{
    if (!node_)
        throw EdiError("an empty EdiSegment was used; take one from SegmentAt or HeaderSegment first");
    return *node_;
}

std::string EdiSegment::Id() const
{
    return std::string(doc_->PlaceOf(Checked()).id);
}

namespace {

// Kept apart from the check and marked cold so that building the message adds nothing to the path
// taken for good positions.
[[noreturn, gnu::cold]] void BadPosition(const Place& place, int position)
{
    throw EdiError("element position " + std::to_string(position) + " is not in segment " + std::string(place.id)
                   + ", which has positions 1 to " + std::to_string(place.elementCount) + " in the guideline");
}

inline void CheckPosition(const Place& place, int position)
{
    // Values below 1 are ruled out first, so the cast to unsigned never sees a negative number.
    // For a segment of 3 elements, 0 and 4 throw while 1 to 3 pass.
    if (position < 1 || static_cast<std::uint32_t>(position) > place.elementCount) [[unlikely]]
        BadPosition(place, position);
}

} // namespace

void EdiSegment::DataElementValue(int position, std::string_view value)
{
    Node& segment = Checked();
    CheckPosition(doc_->PlaceOf(segment), position);
    doc_->Put(segment, position, value);
}

// Searches the segment's definition in order and writes to the first simple element with this id;
// composites are passed over. When an id occurs at several positions, the later ones can be
// reached only by position. The cost grows with the number of elements, unlike the overload that
// takes a position.
void EdiSegment::DataElementValue(std::string_view referenceNumber, std::string_view value)
{
    Node& segment = Checked();
    const Place& place = doc_->PlaceOf(segment);
    // def is set for segments handed out here: ResolvePath, CreateTransactionSet, CreateGroup and
    // CreateInterchange each refuse a place without a definition before giving out a handle.
    const SegmentDef& def = *place.def;
    for (std::size_t i = 0; i < def.elements.size(); ++i) {
        if (!def.elements[i].isComposite && def.elements[i].id == referenceNumber) {
            // i counts from 0, element positions from 1.
            doc_->Put(segment, static_cast<int>(i + 1), value);
            return;
        }
    }
    throw EdiError("segment " + std::string(place.id) + " has no element with reference number "
                   + QuoteText(referenceNumber) + " in the guideline");
}

// Returns a copy, so the result stays valid whatever is written to the document afterwards.
std::string EdiSegment::DataElementValue(int position) const
{
    const Node& segment = Checked();
    CheckPosition(doc_->PlaceOf(segment), position);
    return std::string(doc_->Value(segment, static_cast<std::uint32_t>(position)));
}

// EdiTransactionSet

EdiTransactionSet::EdiTransactionSet(std::shared_ptr<DocumentData> doc, detail::SetData* set)
    : doc_(std::move(doc))
    , set_(set)
{
}

detail::SetData& EdiTransactionSet::Checked() const
{
    if (!set_)
        throw EdiError("an empty EdiTransactionSet was used; take one from CreateTransactionSet first");
    return *set_;
}

EdiSegment EdiTransactionSet::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

namespace {

// Reads path and resolves it against the set's guideline entries into steps;
// their count. Throws naming the path when it is not in the guideline, asks
// for more occurrences than the guideline allows, or names the trailer.
int ResolvePath(const DocumentData& doc, const detail::SetIndex& index, std::string_view path, PathStep* steps)
{
    // Goes down one place per step, starting at the set's root. steps needs room for every step
    // the reader yields; the caller provides SegmentPath::kMaxDepth entries.
    int depth = 0;
    const Place* parent = &index.root;
    SegmentPath::Reader reader(path);
    for (SegmentPath::Step step; reader.Next(step);) {
        const std::string_view id = step.id;
        const std::uint32_t occurrence = step.occurrence;
        // Only the last step names a segment; those before it name loops. The lookup is told which
        // kind to find because one id can be both, as in "N1\N1", the N1 segment of loop N1.
        const bool last = reader.AtSegment();
        const Place* place = index.Find(*parent, id, !last);
        auto where = [&] {
            return parent == &index.root ? "the " + index.id + " set"
                                         : "loop " + std::string(parent->id) + " of the " + index.id + " set";
        };
        if (!place) {
            // Looked up again as the other kind purely to word the error, so that a path ending at
            // a loop is answered with a corrected path, "N1" with "N1\N1".
            const Place* otherKind = index.Find(*parent, id, last);
            std::string what = "segment path \"" + std::string(path) + "\" is not in the guideline: ";
            if (otherKind && last)
                what += std::string(id) + " is a loop in " + where()
                        + "; end the path with one of its segments, as in \"" + std::string(path) + "\\"
                        + std::string(id) + "\"";
            else if (otherKind)
                what += std::string(id) + " is a segment in " + where() + ", not a loop";
            else
                what += where() + " has no " + (last ? "segment " : "loop ") + std::string(id);
            throw EdiError(what);
        }
        // An unbounded place is tested for first, as its maxUse is a marker and not a count. With
        // maxUse 2, occurrence 3 throws.
        if (place->maxUse != kUnbounded && occurrence > static_cast<std::uint32_t>(place->maxUse))
            throw EdiError("segment path \"" + std::string(path) + "\" asks for occurrence "
                           + std::to_string(occurrence) + " of " + (place->isLoop ? "loop " : "segment ")
                           + std::string(id) + ", which " + where()
                           + (place->isLoop ? " repeats at most " : " uses at most ") + Times(place->maxUse));
        if (!last && place->childCount == 0)
            throw EdiError("segment path \"" + std::string(path) + "\" is not in the guideline: loop " + std::string(id)
                           + " has no segments");
        // Later writes read the element list through place->def, so a segment that the set lists
        // but the guideline does not define has to be refused here.
        if (last && !place->def)
            throw EdiError("segment path \"" + std::string(path) + "\": the guideline " + doc.guideline->source
                           + " lists segment " + std::string(id) + " in the " + index.id
                           + " set but does not define its elements");
        // Stored only after the checks for this step, and the next step is then looked up among
        // this place's children.
        steps[depth++] = {place, occurrence};
        parent = place;
    }
    // Compares the place itself rather than its id, and only for a path of a single step.
    if (depth == 1 && steps[0].place == index.trailer)
        throw EdiError(
            "segment path \"" + std::string(path)
            + "\": SE is written with the set, its count and control number computed then; it takes no values");
    return depth;
}

} // namespace

// The handle starts empty and is filled by the other overload, which callers in a loop can use
// directly to reuse one handle.
EdiSegment EdiTransactionSet::SegmentAt(std::string_view path)
{
    EdiSegment segment;
    SegmentAt(path, segment);
    return segment;
}

EdiSegment& EdiTransactionSet::SegmentAt(std::string_view path, EdiSegment& segment)
{
    detail::SetData& set = Checked();
    // The index is shared by the document's sets of the same id, so a path resolved for the first
    // set is found at once for the next.
    detail::SetIndex& index = *set.index;
    DocumentData& doc = *doc_;
    // A path is read and resolved once per set shape; the sets of a
    // document that share it share what it resolved to.
    int depth = 0;
    const PathStep* steps = index.paths.Find(path, depth);
    // Declared outside the if because steps may point into it until the end of the walk below.
    PathStep resolved[SegmentPath::kMaxDepth];
    if (!steps) {
        depth = ResolvePath(doc, index, path, resolved);
        // ResolvePath throws on a bad path, so only paths that resolved are kept, and a wrong one
        // is resolved and reported again each time.
        index.paths.Add(path, resolved, depth);
        steps = resolved;
    }
    Node* container = &set.root;
    // The set's ST node was made with the set and hangs from set.header, not among the root's
    // children. Searching the root would create a second ST.
    if (depth == 1 && steps[0].place->id == "ST" && index.header.node == steps[0].place->node) {
        container = set.header;
    } else {
        // The cursor refers to a child of the set's root, so it serves the first step only. For
        // "N1(2)\N4" the second N1 loop is sought from the cursor and N4 from the start of that
        // loop's own children.
        Ref* cursor = &set.cursor;
        for (int k = 0; k < depth; ++k) {
            // Missing loops and segments are created on the way, so asking for a path changes the
            // document even if no value is put there.
            container = FindOrCreate(doc, *container, cursor, *steps[k].place, steps[k].occurrence);
            cursor = nullptr;
        }
    }
    // Assigning a shared_ptr costs atomic counting, which is skipped while a handle is reused
    // within one document. Both fields are set last, so a path that throws leaves the caller's
    // handle as it was.
    if (segment.doc_ != doc_)
        segment.doc_ = doc_;
    segment.node_ = container;
    return segment;
}

// EdiGroup

EdiGroup::EdiGroup(std::shared_ptr<DocumentData> doc, detail::GroupData* group)
    : doc_(std::move(doc))
    , group_(group)
{
}

detail::GroupData& EdiGroup::Checked() const
{
    if (!group_)
        throw EdiError("an empty EdiGroup was used; take one from CreateGroup first");
    return *group_;
}

EdiSegment EdiGroup::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

EdiTransactionSet EdiGroup::CreateTransactionSet(std::string_view id)
{
    detail::GroupData& group = Checked();
    DocumentData& doc = *doc_;
    const Guideline& g = *doc.guideline;
    // Each set id has its index built once per document. Sets keep a plain pointer to it, so
    // entries must stay as long as the sets do; UseStandard, which clears them, refuses once there
    // is an interchange.
    auto cached = doc.setIndexes.find(id);
    if (cached == doc.setIndexes.end()) {
        const SetDef* def = g.FindSet(id);
        if (!def)
            throw EdiError("the guideline " + g.source + " defines no transaction set " + QuoteText(id) + "; "
                           + SetList(g));
        auto index = detail::BuildSetIndex(g, *def);
        // Tested before anything is registered or cached, so a refused index leaves no trace in
        // the document.
        if (!index->header.def)
            throw EdiError("the guideline " + g.source
                           + " does not define the ST segment that opens every transaction set");
        // Nodes refer to a place by its number, so the places are registered before the first node
        // of the set is made.
        doc.Register(index->places.data(), index->places.size());
        doc.Register(&index->root);
        doc.Register(&index->header);
        cached = doc.setIndexes.emplace(std::string(id), std::move(index)).first;
    }
    auto* set = doc.New<detail::SetData>();
    set->index = cached->second.get();
    set->root.place = set->index->root.number;
    set->header = doc.NewSegment(set->index->header, 1);
    // ST01 carries the set id, provided the guideline gives ST any elements.
    if (!set->index->header.def->elements.empty())
        doc.Put(*set->header, 1, id);
    // Sets are chained in the order of creation; last is null only while the group has none.
    if (group.last)
        group.last->next = set;
    else
        group.first = set;
    group.last = set;
    ++doc.setCount;
    return EdiTransactionSet(doc_, set);
}

// EdiInterchange

EdiInterchange::EdiInterchange(std::shared_ptr<DocumentData> doc, detail::InterchangeData* interchange)
    : doc_(std::move(doc))
    , interchange_(interchange)
{
}

detail::InterchangeData& EdiInterchange::Checked() const
{
    if (!interchange_)
        throw EdiError("an empty EdiInterchange was used; take one from CreateInterchange first");
    return *interchange_;
}

EdiSegment EdiInterchange::HeaderSegment() const
{
    return EdiSegment(doc_, Checked().header);
}

EdiGroup EdiInterchange::CreateGroup(std::string_view version)
{
    detail::InterchangeData& interchange = Checked();
    DocumentData& doc = *doc_;
    const Guideline& g = *doc.guideline;
    // A guideline that names no version accepts any.
    if (!g.standardVersion.empty() && !SameIgnoringSpaces(g.standardVersion, version))
        throw EdiError("the guideline " + g.source + " is for version " + g.standardVersion
                       + ", so it cannot describe a group of version " + QuoteText(version));
    // CreateInterchange insists only on ISA, so a guideline without GS is refused here, when the
    // first group is asked for.
    if (!doc.gsPlace.def)
        throw EdiError("the guideline " + g.source
                       + " does not define the GS segment that opens every functional group");
    auto* group = doc.New<detail::GroupData>();
    group->header = doc.NewSegment(doc.gsPlace, 1);
    // GS07 and GS08 are filled only if the guideline's GS reaches that far. The agency is the one
    // given to CreateInterchange, and the version is written as passed, with any spaces it has.
    const std::size_t count = doc.gsPlace.def->elements.size();
    if (count >= 7 && !doc.agency.empty())
        doc.Put(*group->header, 7, doc.agency);
    if (count >= 8)
        doc.Put(*group->header, 8, version);
    if (interchange.last)
        interchange.last->next = group;
    else
        interchange.first = group;
    interchange.last = group;
    ++doc.groupCount;
    return EdiGroup(doc_, group);
}

// EdiStandard

EdiStandard::EdiStandard(std::shared_ptr<const Guideline> guideline)
    : g_(std::move(guideline))
{
}

const Guideline& EdiStandard::Model() const
{
    if (!g_)
        throw EdiError("an empty EdiStandard was used; take one from LoadStandard first");
    return *g_;
}

// EdiDocument

namespace {

// Moving from a shared_ptr leaves it null, which is how a moved-from document is recognised.
DocumentData& Doc(const std::shared_ptr<DocumentData>& d)
{
    if (!d)
        throw EdiError("a moved-from EdiDocument was used; create a new document");
    return *d;
}

// c is the character judged; value is the caller's whole text, used only in the message.
void CheckDelimiter(std::string_view name, char c, std::string_view value)
{
    if (c == '\r' || c == '\n' || c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
        || (c >= '0' && c <= '9'))
        throw EdiError(std::string(name) + " " + QuoteText(value)
                       + " cannot be a letter, digit, space or line break, since those occur in values");
}

} // namespace

EdiDocument::EdiDocument()
    : d_(std::make_shared<DocumentData>())
{
}

EdiStandard EdiDocument::LoadStandard(const std::string& path, int option)
{
    if (option != 0)
        throw EdiError("LoadStandard option " + std::to_string(option) + " is not supported; pass 0");
    // Checked before the file is read, though UseStandard checks again for its own callers. An
    // interchange exists only with a guideline, so its source can be named.
    if (Doc(d_).interchange)
        throw EdiError("the document's interchange already uses the guideline " + d_->guideline->source
                       + "; load a guideline before CreateInterchange");
    return UseStandard(ReadGuideline(path));
}

EdiStandard EdiDocument::UseStandard(std::shared_ptr<const Guideline> guideline)
{
    DocumentData& doc = Doc(d_);
    if (!guideline)
        throw EdiError("UseStandard was given no guideline");
    if (doc.interchange)
        throw EdiError("the document's interchange already uses the guideline " + doc.guideline->source
                       + "; load a guideline before CreateInterchange");
    // Indexes are found by set id alone, so one built from an earlier guideline would be taken for
    // the new one's.
    doc.setIndexes.clear();
    doc.places.clear(); // no node refers to them before the interchange exists
    doc.guideline = std::move(guideline);
    return EdiStandard(doc.guideline);
}

void EdiDocument::SegmentTerminator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    // Accepts "~", "~\n" and "~\r\n" but not "~~": the first character ends the segment, the rest
    // is line layout. This also ensures that a value set here has the first character that the
    // other setters read.
    if (value.empty() || (value.size() > 1 && value.substr(1) != "\r\n" && value.substr(1) != "\n"))
        throw EdiError("segment terminator " + QuoteText(value)
                       + " must be one character, optionally followed by CR LF or LF, as in \"~\\r\\n\"");
    CheckDelimiter("segment terminator", value[0], value);
    // Each setter compares with the other two delimiters, so the three stay distinct. To swap two
    // of them, one must first be moved to a third character.
    if (value[0] == doc.elementSeparator)
        throw EdiError("segment terminator " + QuoteText(value) + " is already the element separator");
    if (value[0] == doc.compositeSeparator)
        throw EdiError("segment terminator " + QuoteText(value) + " is already the composite separator");
    doc.terminator = std::string(value);
    doc.UpdateRoles();
}

void EdiDocument::ElementSeparator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    if (value.size() != 1)
        throw EdiError("element separator " + QuoteText(value) + " must be exactly one character, as in \"*\"");
    CheckDelimiter("element separator", value[0], value);
    if (value[0] == doc.terminator[0])
        throw EdiError("element separator " + QuoteText(value) + " is already the segment terminator");
    if (value[0] == doc.compositeSeparator)
        throw EdiError("element separator " + QuoteText(value) + " is already the composite separator");
    // Nothing is converted when the separator stays the same or no value has been put yet.
    if (value[0] != doc.elementSeparator && doc.valuesPut)
        doc.ToLengthForm(); // while the old separator still divides the values
    doc.elementSeparator = value[0];
    doc.UpdateRoles();
}

void EdiDocument::CompositeSeparator(std::string_view value)
{
    DocumentData& doc = Doc(d_);
    if (value.size() != 1)
        throw EdiError("composite separator " + QuoteText(value) + " must be exactly one character, as in \">\"");
    CheckDelimiter("composite separator", value[0], value);
    if (value[0] == doc.terminator[0])
        throw EdiError("composite separator " + QuoteText(value) + " is already the segment terminator");
    if (value[0] == doc.elementSeparator)
        throw EdiError("composite separator " + QuoteText(value) + " is already the element separator");
    doc.compositeSeparator = value[0];
    doc.UpdateRoles();
}

std::string EdiDocument::SegmentTerminator() const
{
    return Doc(d_).terminator;
}

std::string EdiDocument::ElementSeparator() const
{
    return std::string(1, Doc(d_).elementSeparator);
}

std::string EdiDocument::CompositeSeparator() const
{
    return std::string(1, Doc(d_).compositeSeparator);
}

std::optional<HeldDelimiter> EdiDocument::FindDelimiter(std::string_view value) const
{
    return detail::FindDelimiter(Doc(d_), value);
}

EdiInterchange EdiDocument::CreateInterchange(std::string_view agency, std::string_view version)
{
    DocumentData& doc = Doc(d_);
    if (!doc.guideline)
        throw EdiError("no guideline is loaded; call LoadStandard before CreateInterchange");
    if (doc.interchange)
        throw EdiError("the document already has its interchange; a document holds one");
    const Guideline& g = *doc.guideline;
    if (!g.agency.empty() && !SameIgnoringSpaces(g.agency, agency))
        throw EdiError("the guideline " + g.source + " is for agency " + g.agency + ", not " + QuoteText(agency));
    if (!g.standardVersion.empty() && !SameIgnoringSpaces(g.standardVersion, version))
        throw EdiError("the guideline " + g.source + " is for version " + g.standardVersion + ", not "
                       + QuoteText(version));
    // Both envelope places are made from the guideline now in force, but a missing GS definition
    // is tolerated until a group is created.
    doc.isaPlace = detail::MakeEnvelopePlace(g, "ISA");
    doc.gsPlace = detail::MakeEnvelopePlace(g, "GS");
    if (!doc.isaPlace.def)
        throw EdiError("the guideline " + g.source + " does not define the ISA segment that opens the interchange");
    doc.Register(&doc.isaPlace);
    doc.Register(&doc.gsPlace);
    auto* interchange = doc.New<detail::InterchangeData>();
    doc.agency = std::string(agency);
    interchange->header = doc.NewSegment(doc.isaPlace, 1);
    // Six plain digits give ISA12 their first five: "004010" becomes "00401". Other forms, such as
    // "00 40 10" or a longer version, leave ISA12 for the caller to fill.
    const bool digits = version.size() == 6
                        && std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits && doc.isaPlace.def->elements.size() >= 12)
        doc.Put(*interchange->header, 12, version.substr(0, 5));
    // Set last, so after a throw above the document still counts as having no interchange, and
    // another guideline can be loaded.
    doc.interchange = interchange;
    return EdiInterchange(d_, interchange);
}

std::string EdiDocument::ToX12() const
{
    return detail::WriteInterchange(Doc(d_));
}

namespace {

// The writer's failures worded as the save's.
[[noreturn]] void SaveFailed(const std::string& path, const EdiError& e)
{
    // Puts the file's path in front of the writer's own message.
    throw EdiError("cannot save \"" + path + "\": " + e.what());
}

// The text to save whole.
std::string BytesToSave(const EdiDocument& doc, const std::string& path)
{
    try {
        return doc.ToX12();
    } catch (const EdiError& e) {
        SaveFailed(path, e);
    }
}

// Writes the interchange straight into the save's temporary file.
std::function<void(detail::ByteSink&)> StreamToSave(const std::shared_ptr<DocumentData>& d, const std::string& path)
{
    // Holds references, not copies: the function must be run while the caller's d and path still
    // exist. SaveAs and TrySaveAs use it within a single call, where both do.
    return [&d, &path](detail::ByteSink& sink) {
        try {
            // The document is checked when the save runs, so a moved-from one is reported as a
            // failed save, with the path.
            detail::WriteInterchange(Doc(d), sink);
        } catch (const EdiError& e) {
            SaveFailed(path, e);
        }
    };
}

} // namespace

void EdiDocument::SaveAs(const std::string& path) const
{
    detail::SaveBytes(path, StreamToSave(d_, path));
}

bool EdiDocument::TrySaveAs(const std::string& path) const
{
    // Returns what SaveBytes reports when told to decline a folder's refusal; a failure of the
    // writer still throws.
    return detail::SaveBytes(path, StreamToSave(d_, path), detail::FolderRefusal::Decline);
}

bool EdiDocument::TrySaveInPlace(const std::string& path) const
{
    // The whole text is built before the file is touched, so an interchange that cannot be written
    // throws while the existing file is still as it was.
    return detail::WriteBytesInPlace(path, BytesToSave(*this, path));
}

void EdiDocument::RemoveAbandonedSaves(const std::string& path)
{
    // Works from the path alone, so the document's state plays no part.
    detail::RemoveAbandonedTemporaries(path);
}

} // namespace edi
