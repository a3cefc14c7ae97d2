// Checking an interchange, whole or as a stream, against a loaded guideline.
#include "Validator.h"

#include "CompiledRules.h"
#include "ElementCheck.h"
#include "EnvelopeCheck.h"
#include "FindingReport.h"
#include "PackedId.h"
#include "SetChecks.h"
#include "SetWalk.h"
#include "Text.h"

#include <map>
#include <memory>
#include <optional>

namespace edi {

namespace {

// Follows the envelope into each set: starts the walk through its tables
// and its set-specific check, and checks the content of what the walk placed.
class SetContent final : public SetListener {
public:
    SetContent(const X12File& file, const RuleBook& rules, RuleMemos& memos, FindingReport& report)
        : file_(file)
        , rules_(rules)
        , memos_(memos)
        , report_(report)
        , walk_(rules, report)
    {
    }

    void SetOpened(const X12Segment& st, const std::string& setId) override
    {
        set_ = rules_.Set(setId);
        check_ = nullptr;
        if (!set_) {
            report_.AtSegment(st, Where("ST"), FindingKind::SetNotInGuideline,
                              "Transaction set " + ShowValue(setId)
                                  + " is not defined in this guideline, so its content is not checked.");
            return;
        }
        auto [it, fresh] = checks_.try_emplace(setId);
        if (fresh)
            it->second = MakeSetCheck(setId);
        check_ = it->second.get();
        if (check_)
            check_->Start();
        Check(st, walk_.Start(*set_, st, PackId(st.id)));
    }

    void SetCut(const X12Segment& at, bool atFileEnd) override
    {
        if (set_)
            walk_.Cut(at, atFileEnd ? SetWalk::Side::After : SetWalk::Side::Before);
        EndCheck();
    }

    void Segment(const X12Segment& seg, std::uint64_t key)
    {
        if (!set_)
            return;
        Check(seg, walk_.Place(seg, key));
        if (key == PackId("SE"))
            EndCheck();
    }

    // The report is about to hand on what the open set found so far.
    void Yield()
    {
        if (check_)
            check_->Yield(report_);
    }

    void Finish() { walk_.Finish(); }

private:
    // The set is over: its check reports what waited for the rest of it.
    void EndCheck()
    {
        if (check_)
            check_->End(report_);
        check_ = nullptr;
    }

    void Check(const X12Segment& seg, const std::optional<SetWalk::Placed>& placed)
    {
        if (!placed)
            return;
        if (HasData(seg))
            CheckElements(file_, seg, placed->rules, placed->where, report_, memos_);
        else
            NoData(seg, placed->rules, placed->where);
        if (check_)
            check_->Segment(file_, seg, placed->where, report_);
    }

    bool HasData(const X12Segment& seg) const
    {
        for (const X12Element& e : file_.ElementsOf(seg))
            if (!e.value.empty())
                return true;
        return false;
    }

    // X12 does not allow a segment without data (its id alone, or separators
    // only). Said once, at the element to fill (the first mandatory one, else
    // the first), rather than as one finding per mandatory element.
    void NoData(const X12Segment& seg, const SegmentRules& rules, const Where& where)
    {
        const std::string said = "Segment " + (rules.id.empty() ? std::string(seg.id) : rules.id)
                                 + " has no data, which X12 does not allow; ";
        const std::string anyElement = "fill in at least one of its elements or remove it.";
        if (!rules.known || rules.positions.empty()) {
            report_.AtSegment(seg, where, FindingKind::SegmentWithoutData, said + anyElement);
            return;
        }
        const bool mandatory = !rules.mandatory.empty();
        const ElementRule& e = rules.positions[mandatory ? rules.mandatory.front() : 0].element;
        report_.AtElement(seg, {e.name, e.position, 0}, where, FindingKind::SegmentWithoutData,
                          said + (mandatory ? "fill in " + e.name + "." : anyElement));
    }

    const X12File& file_;
    const RuleBook& rules_;
    RuleMemos& memos_;
    FindingReport& report_;
    SetWalk walk_;
    const SetRules* set_ = nullptr; // nullptr: not in the guideline, content unchecked
    SetCheck* check_ = nullptr;
    std::map<std::string, std::unique_ptr<SetCheck>, std::less<>> checks_;
};

class Collect final : public FindingSink {
public:
    explicit Collect(std::vector<Finding>& out)
        : out_(out)
    {
    }
    void Take(std::span<Finding> findings) override
    {
        for (Finding& f : findings)
            out_.push_back(std::move(f));
    }

private:
    std::vector<Finding>& out_;
};

// The checks of one interchange, fed its segments in file order: from one
// X12File, or window after window of a stream through the same X12File.
// What the checks remember as they go is the checker's own; the rules may
// be shared with other checks.
class Checker {
public:
    Checker(const X12File& file, const RuleBook& rules, FindingSink& sink)
        : report_(file, sink)
        , content_(file, rules, memos_, report_)
        , envelope_(file, rules, memos_, report_, content_)
    {
    }

    void Segment(const X12Segment& seg)
    {
        // What was found before a segment outside any set is complete.
        if (!report_.InSet())
            report_.Flush();
        Check(seg);
        // Findings at one segment lie within it, so a huge set can hand on
        // what it found so far without changing the order.
        if (report_.Pending() >= kMaxPending)
            Flush();
    }

    void Flush()
    {
        content_.Yield();
        report_.Flush();
    }

    // The window read so far is checked: what was found in the sets done is
    // handed on now, before the stream reads on (which may wait on a pipe).
    void WindowDone()
    {
        if (!report_.InSet())
            report_.Flush();
    }

    // The stream ends after last; nullptr when it held no segment.
    void End(const X12Segment* last)
    {
        if (last)
            envelope_.AtFileEnd(*last);
        report_.Flush();
    }

private:
    static constexpr std::size_t kMaxPending = 4096;

    void Check(const X12Segment& seg)
    {
        const std::string_view id = seg.id;
        if (!seg.terminated)
            report_.AtEnd(seg, Where(id), FindingKind::SegmentNotTerminated,
                          "Segment " + Shown(Unpadded(id))
                              + " is not closed by the segment terminator; the file may be cut short.");
        if (id.empty() && seg.elementCount == 0) {
            report_.AtSegment(seg, Where(id), FindingKind::EmptySegment,
                              "Empty segment; remove the extra segment terminator.");
            return;
        }
        const std::uint64_t key = PackId(id);
        if (envelope_.Take(seg, key) != EnvelopeCheck::Role::InSet)
            return;
        content_.Segment(seg, key);
        if (key == PackId("SE")) {
            envelope_.CloseSet(seg);
            content_.Finish();
        }
    }

    RuleMemos memos_;
    FindingReport report_;
    SetContent content_;
    EnvelopeCheck envelope_;
};

} // namespace

void Validate(const X12File& file, const Guideline& guideline, FindingSink& sink)
{
    const RuleBook rules(guideline);
    Validate(file, rules, sink);
}

void Validate(const X12File& file, const RuleBook& rules, FindingSink& sink)
{
    Checker checker(file, rules, sink);
    for (const X12Segment& seg : file.segments)
        checker.Segment(seg);
    checker.End(file.segments.empty() ? nullptr : &file.segments.back());
}

void ValidateStream(X12Stream& stream, const Guideline& guideline, FindingSink& sink)
{
    const X12File& window = stream.Window();
    const RuleBook rules(guideline);
    Checker checker(window, rules, sink);
    // The last segment outlives its window for what the file's end reports
    // at it, which reads no more than its id and places.
    std::string lastId;
    X12Segment last;
    bool any = false;
    try {
        while (stream.Next()) {
            for (const X12Segment& seg : window.segments)
                checker.Segment(seg);
            checker.WindowDone();
            last = window.segments.back();
            lastId.assign(last.id);
            any = true;
        }
    } catch (const EdiError&) {
        // What was found in what could be read still holds.
        checker.Flush();
        throw;
    }
    last.id = lastId;
    last.firstElement = last.elementCount = 0;
    checker.End(any ? &last : nullptr);
}

std::vector<Finding> Validate(const X12File& file, const Guideline& guideline)
{
    std::vector<Finding> findings;
    Collect sink(findings);
    Validate(file, guideline, sink);
    return findings;
}

std::vector<Finding> ValidateText(std::string text, const Guideline& guideline, const std::string& source)
{
    const X12File file = ParseX12(std::move(text), source);
    return Validate(file, guideline);
}

std::vector<Finding> ValidateFile(const std::string& path, const Guideline& guideline)
{
    const X12File file = ReadX12(path);
    return Validate(file, guideline);
}

} // namespace edi
