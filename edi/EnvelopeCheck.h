// The envelope check: ISA, GS and ST opened and closed in pairs by IEA, GE
// and SE; TA1 acknowledgments between the ISA and the first GS; the counts SE01, GE01 and IEA01 against what was read;
// the control numbers SE02 = ST02, GE02 = GS06 and IEA02 = ISA13; GS08 against the guideline's version; and the
// envelope segments' own elements.
#pragma once

#include "CompiledRules.h"
#include "FindingReport.h"
#include "X12Reader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace edi {

// Told when a transaction set opens and when it ends without its SE, so the
// walk through its tables can follow. A set is cut at the segment that
// follows it, or at its last one when the file ends there (atFileEnd). A
// reader that must know whether it has the whole interchange (the window's
// purchase order) is told too of the other trailers missing and of every
// count that disagrees, as the envelope check reports them.
class SetListener {
public:
    virtual void SetOpened(const X12Segment& st, const std::string& setId) = 0;
    virtual void SetCut(const X12Segment& at, bool atFileEnd) = 0;
    // The open group or interchange ends at `at` without its trailer ("GE" or "IEA").
    virtual void TrailerMissing(const X12Segment& /*at*/, std::string_view /*trailer*/) { }
    // A count (SE01, GE01 or IEA01) of trailer says `said` but `counted` were read.
    virtual void CountDiffers(const X12Segment& /*trailer*/, std::string_view /*element*/, std::string_view /*said*/,
                              int /*counted*/)
    {
    }
    // A trailer's control number (SE02, GE02 or IEA02) is `said`, not its header's `header`.
    virtual void ControlNumberDiffers(const X12Segment& /*trailer*/, std::string_view /*element*/,
                                      std::string_view /*said*/, std::string_view /*header*/)
    {
    }

protected:
    ~SetListener() = default;
};

class EnvelopeCheck {
public:
    // memos are the check's, for the envelope segments' elements.
    EnvelopeCheck(const X12File& file, const RuleBook& rules, RuleMemos& memos, FindingReport& report,
                  SetListener& sets)
        : file_(file)
        , rules_(rules)
        , memos_(memos)
        , report_(report)
        , sets_(sets)
    {
    }

    enum class Role { Envelope, InSet, Outside };
    // Takes the next segment of the file; key is its packed id. Envelope:
    // ISA, IEA, GS, GE, ST or a TA1 outside a set, checked here. InSet: a segment of the open
    // set, counted for SE01, for the caller to place. Outside: a segment
    // outside any set, reported.
    Role Take(const X12Segment& segment, std::uint64_t key);
    // Closes the open set at its SE, after the caller placed the SE.
    void CloseSet(const X12Segment& se);
    // Reports what is still open when the file ends after last.
    void AtFileEnd(const X12Segment& last);

private:
    void Isa(const X12Segment& seg);
    void Iea(const X12Segment& seg);
    void Ta1(const X12Segment& seg);
    void Gs(const X12Segment& seg);
    void Ge(const X12Segment& seg);
    void St(const X12Segment& seg);
    void CutSet(const X12Segment& at, bool atFileEnd = false);
    void GroupWithoutGe(const X12Segment& at);
    void Count(const X12Segment& seg, int position, int counted, const char* what, const Where& where);
    void Same(const X12Segment& seg, int position, const char* header, const std::string& expected, const Where& where);

    const X12File& file_;
    const RuleBook& rules_;
    RuleMemos& memos_;
    FindingReport& report_;
    SetListener& sets_;
    bool inInterchange_ = false;
    bool inGroup_ = false;
    bool inSet_ = false;
    std::string isa13_, gs06_, st02_;
    int groupCount_ = 0;
    int setCount_ = 0;
    int segmentCount_ = 0;
};

} // namespace edi
