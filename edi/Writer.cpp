// The writer: the document's tree as X12 text. AtomicSave.cpp places it on disk.
#include "DocumentData.h"
#include "SegmentPath.h"
#include "Text.h"

#include <cstring>

namespace edi::detail {

namespace {

// Appends into one string sized up front from the document's bounds, which
// grows only if a bound was short; or, with a sink, into one of two buffers
// of at most kChunk bytes, which goes to the sink each time it fills while
// the other is filled.
class Out {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    Out(std::size_t bound, ByteSink* sink)
        : sink_(sink)
    {
        // Never so small that the string holds its bytes inline, which
        // swapping the buffers would move under the sink.
        text_.resize(sink ? std::clamp(bound, std::size_t{256}, kChunk) : bound);
        p_ = text_.data();
        end_ = p_ + text_.size();
    }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    // The sink may still be reading a buffer, when the writer failed.
    ~Out()
    {
        if (sink_)
            sink_->Wait();
    }
    void Put(std::string_view v)
    {
        if (v.size() > static_cast<std::size_t>(end_ - p_)) [[unlikely]]
            Grow(v.size());
        CopyBytes(p_, v.data(), v.size());
        p_ += v.size();
    }
    void Put(char c)
    {
        if (p_ == end_) [[unlikely]]
            Grow(1);
        *p_++ = c;
    }
    void Repeat(char c, std::size_t n)
    {
        if (n > static_cast<std::size_t>(end_ - p_))
            Grow(n);
        std::memset(p_, c, n);
        p_ += n;
    }
    void Number(std::size_t n)
    {
        char digits[24];
        char* d = digits + sizeof digits;
        do {
            *--d = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        Put(std::string_view(d, static_cast<std::size_t>(digits + sizeof digits - d)));
    }
    // Room for n more bytes, written through the returned pointer and
    // committed with Commit.
    char* Reserve(std::size_t n)
    {
        if (n > static_cast<std::size_t>(end_ - p_)) [[unlikely]]
            Grow(n);
        return p_;
    }
    void Commit(char* to) { p_ = to; }
    // The whole text; empty with a sink, which has had it all.
    std::string Finish()
    {
        if (sink_) {
            Spill(true);
            sink_->Wait();
            return {};
        }
        text_.resize(static_cast<std::size_t>(p_ - text_.data()));
        return std::move(text_);
    }

private:
    // Hands the filled buffer to the sink and goes on in the other, which
    // the sink is done with once Write returns.
    void Spill(bool last)
    {
        const std::size_t size = text_.size();
        sink_->Write(std::string_view(text_.data(), static_cast<std::size_t>(p_ - text_.data())), last);
        if (!last) {
            std::swap(text_, spare_);
            if (text_.size() < size)
                text_.resize(size);
        }
        p_ = text_.data();
        end_ = p_ + text_.size();
    }
    void Grow(std::size_t need)
    {
        if (sink_) {
            Spill(false);
            if (need > text_.size()) {
                text_.resize(need);
                p_ = text_.data();
                end_ = p_ + text_.size();
            }
            return;
        }
        const auto used = static_cast<std::size_t>(p_ - text_.data());
        text_.resize(std::max(text_.size() * 2, used + need));
        p_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }
    ByteSink* sink_;
    std::string text_;
    std::string spare_; // with a sink: the buffer it may be reading
    char* p_ = nullptr;
    char* end_ = nullptr;
};

class Writer {
public:
    Writer(const DocumentData& doc, ByteSink* sink)
        : doc_(doc)
        , out_(Bound(doc), sink)
    {
    }

    std::string Run()
    {
        const InterchangeData* interchange = doc_.interchange;
        if (!interchange)
            throw EdiError("the document has no interchange to write; call CreateInterchange first");
        const std::string isa13 = WriteIsa(*interchange->header);
        std::size_t groups = 0;
        for (const GroupData* group = interchange->first; group; group = group->next) {
            where_ = "the group header";
            WriteSegment(*group->header);
            std::size_t sets = 0;
            for (const SetData* set = group->first; set; set = set->next) {
                setControl_ = Value(*set->header, 2);
                where_.clear();
                std::size_t count = 1;
                WriteSegment(*set->header);
                WriteChildren(*set, set->root, nullptr, count, 0);
                ++count;
                Trailer("SE", count, setControl_);
                ++sets;
            }
            Trailer("GE", sets, Value(*group->header, 6));
            ++groups;
        }
        Trailer("IEA", groups, isa13);
        return out_.Finish();
    }

private:
    static std::size_t Bound(const DocumentData& doc)
    {
        const std::size_t perSegment = doc.terminator.size();
        const std::size_t trailers = (doc.setCount + doc.groupCount + 1) * (3 + 2 + 20 + 16 + perSegment);
        return doc.recordBytes + doc.idBytes + doc.segmentCount * perSegment + trailers + 256;
    }

    std::string_view Value(const Node& segment, std::uint32_t position) const { return doc_.Value(segment, position); }

    [[noreturn]] void Fail(const std::string& what) const
    {
        std::string in = where_;
        if (in.empty())
            in = "transaction set "
                 + (setControl_.empty() ? std::string("without control number") : std::string(setControl_));
        throw EdiError("cannot write the interchange: " + what + " (in " + in + ")");
    }

    void CheckValue(const Node& segment, int position, std::string_view value) const
    {
        if (const auto held = FindDelimiter(doc_, value))
            Fail(DelimiterProblem(doc_.PlaceOf(segment).id, position, *held));
    }

    // A record in text form is the elements' text: copied whole, with the
    // empty positions at its end cut back. One in length form becomes a
    // separator and the value for each entry, no longer than the entry.
    void WriteSegment(const Node& segment)
    {
        const Place& place = doc_.PlaceOf(segment);
        const std::string_view id = place.id;
        const char* rec = segment.child ? doc_.nodes.At(segment.child) : nullptr;
        const std::size_t size = rec ? record::Size(rec) : 0;
        // Locals, since stores through char* could alias any member. Ids,
        // records and the terminator are copied a word at a time, into the
        // room of kCopySlack that the reservation has beyond what is written.
        char* p = out_.Reserve(id.size() + size + terminator_.size() + kCopySlack);
        const char separator = separator_;
        if (place.key) {
            // A packed id holds its first byte lowest, as StoreWord writes it.
            StoreWord(p, place.key);
        } else {
            CopyBytes(p, id.data(), id.size());
        }
        p += id.size();
        if (rec) {
            if (recheck_) [[unlikely]]
                CheckValues(segment, rec);
            if (!record::LengthForm(rec)) [[likely]] {
                const char* body = rec + record::kHeader;
                // Past the record's end lies the arena's slack at the least.
                for (std::size_t i = 0; i < size; i += 16)
                    std::memcpy(p + i, body + i, 16);
                std::size_t end = size;
                while (end > 0 && body[end - 1] == separator)
                    --end;
                p += end;
            } else {
                WriteEntries(rec, separator, p);
            }
        }
        std::memcpy(p, &terminatorWord_, 8);
        p += terminator_.size();
        out_.Commit(p);
    }

    // Values checked against the old delimiters, when one changed since.
    void CheckValues(const Node& segment, const char* rec) const
    {
        record::Reader reader(rec, doc_.elementSeparator);
        int position = 0;
        for (std::string_view v; reader.Next(v);)
            CheckValue(segment, ++position, v);
    }

    void WriteEntries(const char* rec, char separator, char*& p) const
    {
        char* end = p; // after the last value that is not empty
        record::Reader reader(rec, doc_.elementSeparator);
        for (std::string_view v; reader.Next(v);) {
            *p++ = separator;
            CopyBytes(p, v.data(), v.size());
            p += v.size();
            if (!v.empty())
                end = p;
        }
        p = end;
    }

    // The nodes under container in writing order; for a loop, whose place is
    // loop, its first one must be the loop's first segment, once.
    void WriteChildren(const SetData& set, const Node& container, const Place* loop, std::size_t& count, int depth)
    {
        const Arena& arena = doc_.nodes;
        const Node* tail = container.child ? arena.Get<const Node>(container.child) : nullptr;
        const Node* node = tail ? arena.Get<const Node>(tail->next) : nullptr;
        if (loop) {
            const Place& opening = set.index->places[loop->firstChild];
            if (!node || node->place != opening.number || node->occurrence != 1)
                Fail("loop " + LoopPath(depth - 1) + " has no " + std::string(opening.id)
                     + " segment, and a loop starts with its first segment; put \"" + LoopPath(depth - 1) + "\\"
                     + std::string(opening.id) + "\" too");
        }
        if (!node)
            return;
        for (;; node = arena.Get<const Node>(node->next)) {
            const Place& place = doc_.PlaceOf(*node);
            if (!place.isLoop) {
                WriteSegment(*node);
                ++count;
            } else {
                loops_[depth] = node;
                WriteChildren(set, *node, &place, count, depth + 1);
            }
            if (node == tail)
                break;
        }
    }

    std::string LoopPath(int depth) const
    {
        SegmentPath path;
        for (int k = 0; k <= depth; ++k)
            path.Add(doc_.PlaceOf(*loops_[k]).id, loops_[k]->occurrence);
        return path.Text();
    }

    // ISA: every element at its fixed width. Returns ISA13 as written, for IEA02.
    std::string WriteIsa(const Node& isa)
    {
        where_ = "the interchange header";
        const SegmentDef& def = *doc_.PlaceOf(isa).def;
        const Guideline& g = *doc_.guideline;
        std::string isa13;
        out_.Put(doc_.PlaceOf(isa).id);
        for (std::size_t i = 0; i < def.elements.size(); ++i) {
            const int position = static_cast<int>(i + 1);
            const ElementRef& ref = def.elements[i];
            const std::string name = ElementName("ISA", position);
            std::string_view v = position == 16 ? std::string_view(&doc_.compositeSeparator, 1) : Value(isa, position);
            if (position != 16)
                CheckValue(isa, position, v);
            const ElementDef* element = g.FindElement(ref.id);
            const auto [minLength, maxLength] = Guideline::LengthsOf(ref, element);
            const std::string type = element ? element->type : std::string();
            out_.Put(doc_.elementSeparator);
            const std::size_t width = static_cast<std::size_t>(maxLength);
            if (minLength != maxLength || maxLength <= 0 || v.size() == width) {
                out_.Put(v);
                if (position == 13)
                    isa13 = std::string(v);
                continue;
            }
            std::string shown = "not set";
            if (!v.empty()) {
                shown = '"';
                shown += v;
                shown += "\", ";
                shown += std::to_string(v.size());
                shown += " characters";
            }
            if (v.size() > width)
                Fail(name + " is " + shown + ", but the interchange header holds exactly " + std::to_string(width)
                     + " there; shorten the value, since a longer one would break every reader of the file");
            std::string padded;
            if (type == "AN" || type == "ID") {
                padded = std::string(v) + std::string(width - v.size(), ' ');
            } else if (!type.empty() && type[0] == 'N' && !v.empty()) {
                padded = std::string(width - v.size(), '0') + std::string(v);
            } else {
                Fail(name + " is " + shown + ", but it must be exactly " + std::to_string(width) + " characters (type "
                     + type + ")");
            }
            out_.Put(padded);
            if (position == 13)
                isa13 = padded;
        }
        out_.Put(doc_.terminator);
        return isa13;
    }

    void Trailer(std::string_view id, std::size_t count, std::string_view control)
    {
        out_.Put(id);
        out_.Put(doc_.elementSeparator);
        out_.Number(count);
        if (!control.empty()) {
            out_.Put(doc_.elementSeparator);
            out_.Put(control);
        }
        out_.Put(doc_.terminator);
    }

    const DocumentData& doc_;
    static constexpr std::size_t kCopySlack = 16;
    static_assert(kCopySlack <= Arena::kSlack);
    const std::string_view terminator_{doc_.terminator};
    const std::uint64_t terminatorWord_ = [this] {
        std::uint64_t word = 0; // a terminator has at most three characters
        std::memcpy(&word, terminator_.data(), std::min<std::size_t>(terminator_.size(), 8));
        return word;
    }();
    const char separator_ = doc_.elementSeparator;
    const bool recheck_ = doc_.recheckValues;
    Out out_;
    std::string where_;
    std::string_view setControl_;
    const Node* loops_[32] = {};
};

} // namespace

std::string WriteInterchange(const DocumentData& doc)
{
    return Writer(doc, nullptr).Run();
}

void WriteInterchange(const DocumentData& doc, ByteSink& sink)
{
    Writer(doc, &sink).Run();
}

} // namespace edi::detail
