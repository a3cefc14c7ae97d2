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

std::string Trimmed(std::string_view v)
{
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    return std::string(v);
}

// Follows the envelope into each set: starts the walk through its tables
// and its set-specific check, and checks the content of what the walk placed.
class SetContent final : public SetListener {
public:
    SetContent(const X12File& file, RuleBook& rules, FindingReport& report)
        : file_(file)
        , rules_(rules)
        , report_(report)
        , walk_(rules, report)
    {
    }

    void SetOpened(const X12Segment& st, const std::string& setId) override
    {
        set_ = rules_.Set(setId);
        if (!set_) {
            report_.AtSegment(st, Where("ST"),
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

    void SetCut(const X12Segment& at) override
    {
        if (set_)
            walk_.Cut(at);
    }

    void Segment(const X12Segment& seg, std::uint64_t key)
    {
        if (set_)
            Check(seg, walk_.Place(seg, key));
    }

    void Finish() { walk_.Finish(); }

private:
    void Check(const X12Segment& seg, const std::optional<SetWalk::Placed>& placed)
    {
        if (!placed)
            return;
        CheckElements(file_, seg, placed->rules, placed->where, report_);
        if (check_)
            check_->Segment(file_, seg, placed->where, report_);
    }

    const X12File& file_;
    RuleBook& rules_;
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

} // namespace

void Validate(const X12File& file, const Guideline& guideline, FindingSink& sink)
{
    RuleBook rules(guideline);
    FindingReport report(file, sink);
    SetContent content(file, rules, report);
    EnvelopeCheck envelope(file, rules, report, content);
    for (const X12Segment& seg : file.segments) {
        // What was found before a segment outside any set is complete.
        if (!report.InSet())
            report.Flush();
        const std::string_view id = seg.id;
        if (!seg.terminated)
            report.AtEnd(seg, Where(id),
                         "Segment " + Shown(Trimmed(id))
                             + " is not closed by the segment terminator; the file may be cut short.");
        if (id.empty() && seg.elementCount == 0) {
            report.AtSegment(seg, Where(id), "Empty segment; remove the extra segment terminator.");
            continue;
        }
        const std::uint64_t key = PackId(id);
        if (envelope.Take(seg, key) != EnvelopeCheck::Role::InSet)
            continue;
        content.Segment(seg, key);
        if (key == PackId("SE")) {
            envelope.CloseSet(seg);
            content.Finish();
        }
    }
    if (!file.segments.empty())
        envelope.AtFileEnd(file.segments.back());
    report.Flush();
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
