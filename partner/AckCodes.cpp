// The X12 004010 code lists of the acknowledgment elements, worded.
#include "partner/AckCodes.h"

#include <utility>

namespace kestrane::partner {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// N is deduced from the array passed, so a list may grow or shrink without a count or an end
// marker to keep in step. The element's name plays no part in the search; it appears only in the
// sentence for an unlisted code. The result is a string of its own, so it stays valid after the
// caller's code text is gone.
template <std::size_t N> std::string Word(const Entry (&list)[N], std::string_view code, std::string_view element)
{
    // Codes are compared as whole text, case and length included: "10" does not stop at the entry
    // "1", and "01" matches neither. The first match wins, so a code entered twice in a list would
    // never show its second wording.
    for (const Entry& entry : list)
        if (entry.first == code)
            return std::string(entry.second);
    // An unlisted code is quoted back rather than dropped or treated as an error, so callers
    // always get a sentence. "14" from AK502, which the set error list skips, gives: The partner
    // gave the code "14" in AK502, and so on. An empty code matches no entry either and appears as
    // a pair of empty quotes.
    return "The partner gave the code \"" + std::string(code) + "\" in " + std::string(element)
           + ", which is not in its X12 004010 list; ask the partner what it means.";
}

// 720 Segment Syntax Error Code
constexpr Entry kSegmentErrors[] = {
    {"1", "The segment id is not recognized."},
    {"2", "The segment was not expected where it stands."},
    {"3", "A mandatory segment is missing."},
    {"4", "The loop occurs more often than allowed."},
    {"5", "The segment is used more often than allowed."},
    {"6", "The segment is not in the transaction set."},
    {"7", "The segment is not in its proper order."},
    {"8", "The segment has data element errors."},
};

// 723 Data Element Syntax Error Code
constexpr Entry kElementErrors[] = {
    {"1", "A mandatory data element is missing."},
    {"2", "A data element required by a condition is missing."},
    {"3", "The segment has too many data elements."},
    {"4", "The data element is too short."},
    {"5", "The data element is too long."},
    {"6", "The data element holds an invalid character."},
    {"7", "The code value is invalid."},
    {"8", "The date is invalid."},
    {"9", "The time is invalid."},
    {"10", "An exclusion condition is violated: elements that may not appear together both hold values."},
};

// 717 Transaction Set Acknowledgment Code
constexpr Entry kSetAcknowledgments[] = {
    {"A", "The transaction set was accepted."},
    {"E", "The transaction set was accepted, but errors were noted."},
    {"M", "The transaction set was rejected: its message authentication code (MAC) failed."},
    {"R", "The transaction set was rejected."},
    {"W", "The transaction set was rejected: it failed the assurance validity tests."},
    {"X", "The transaction set was rejected: its content after decryption could not be analyzed."},
};

// 718 Transaction Set Syntax Error Code
constexpr Entry kSetErrors[] = {
    {"1", "The transaction set is not supported."},
    {"2", "The transaction set trailer (SE) is missing."},
    {"3", "The control numbers in the set's header (ST02) and trailer (SE02) do not match."},
    {"4", "The number of included segments (SE01) does not match the actual count."},
    {"5", "One or more segments are in error."},
    {"6", "The transaction set identifier (ST01) is missing or invalid."},
    {"7", "The transaction set control number (ST02) is missing or invalid."},
    {"8", "The authentication key name is unknown."},
    {"9", "The encryption key name is unknown."},
    {"10", "The requested service (authentication or encryption) is not available."},
    {"11", "The security recipient is unknown."},
    {"12", "The message length is incorrect (encryption only)."},
    {"13", "The message authentication code failed."},
    {"15", "The security originator is unknown."},
    {"16", "The decrypted text has a syntax error."},
    {"17", "Security is not supported."},
    {"23", "The transaction set control number is not unique within the functional group."},
    {"24", "The S3E security end segment is missing for the S3S security start segment."},
    {"25", "The S3S security start segment is missing for the S3E security end segment."},
    {"26", "The S4E security end segment is missing for the S4S security start segment."},
    {"27", "The S4S security start segment is missing for the S4E security end segment."},
};

// 715 Functional Group Acknowledge Code
constexpr Entry kGroupAcknowledgments[] = {
    {"A", "The functional group was accepted."},
    {"E", "The functional group was accepted, but errors were noted."},
    {"M", "The functional group was rejected: its message authentication code (MAC) failed."},
    {"P", "The functional group was partially accepted: at least one transaction set was rejected."},
    {"R", "The functional group was rejected."},
    {"W", "The functional group was rejected: it failed the assurance validity tests."},
    {"X", "The functional group was rejected: its content after decryption could not be analyzed."},
};

// 716 Functional Group Syntax Error Code
constexpr Entry kGroupErrors[] = {
    {"1", "The functional group is not supported."},
    {"2", "The functional group's version (GS08) is not supported."},
    {"3", "The functional group trailer (GE) is missing."},
    {"4", "The group control numbers in the header (GS06) and trailer (GE02) do not agree."},
    {"5", "The number of included transaction sets (GE01) does not match the actual count."},
    {"6", "The group control number (GS06) violates the syntax."},
    {"10", "The authentication key name is unknown."},
    {"11", "The encryption key name is unknown."},
    {"12", "The requested service (authentication or encryption) is not available."},
    {"13", "The security recipient is unknown."},
    {"14", "The security originator is unknown."},
    {"15", "The decrypted text has a syntax error."},
    {"16", "Security is not supported."},
    {"17", "The message length is incorrect (encryption only)."},
    {"18", "The message authentication code failed."},
    {"19", "The functional group control number is not unique within the interchange."},
    {"20", "The S3E security end segment is missing for the S3S security start segment."},
    {"21", "The S3S security start segment is missing for the S3E security end segment."},
    {"22", "The S4E security end segment is missing for the S4S security start segment."},
    {"23", "The S4S security start segment is missing for the S4E security end segment."},
};

// I17 Interchange Acknowledgment Code
constexpr Entry kInterchangeAcknowledgments[] = {
    {"A", "The interchange's header and trailer were received and have no errors."},
    {"E", "The interchange's header and trailer were received and accepted, but errors were noted; do not send "
          "it again."},
    {"R", "The interchange's header and trailer were received and rejected because of errors."},
};

// I18 Interchange Note Code
constexpr Entry kInterchangeNotes[] = {
    {"000", "No error."},
    {"001", "The interchange control numbers in the header (ISA13) and trailer (IEA02) do not match; the header's "
            "is the one acknowledged."},
    {"002", "The standard named in the control standards identifier (ISA11) is not supported."},
    {"003", "This version of the controls (ISA12) is not supported."},
    {"004", "The segment terminator is invalid."},
    {"005", "The interchange id qualifier for the sender (ISA05) is invalid."},
    {"006", "The interchange sender id (ISA06) is invalid."},
    {"007", "The interchange id qualifier for the receiver (ISA07) is invalid."},
    {"008", "The interchange receiver id (ISA08) is invalid."},
    {"009", "The interchange receiver id (ISA08) is unknown."},
    {"010", "The authorization information qualifier (ISA01) is invalid."},
    {"011", "The authorization information (ISA02) is invalid."},
    {"012", "The security information qualifier (ISA03) is invalid."},
    {"013", "The security information (ISA04) is invalid."},
    {"014", "The interchange date (ISA09) is invalid."},
    {"015", "The interchange time (ISA10) is invalid."},
    {"016", "The interchange standards identifier (ISA11) is invalid."},
    {"017", "The interchange version id (ISA12) is invalid."},
    {"018", "The interchange control number (ISA13) is invalid."},
    {"019", "The acknowledgment requested value (ISA14) is invalid."},
    {"020", "The test indicator (ISA15) is invalid."},
    {"021", "The number of included groups (IEA01) is invalid."},
    {"022", "The control structure is invalid."},
    {"023", "The file ended too early (an improper end of file or transmission)."},
    {"024", "The interchange's content is invalid (for example an invalid GS segment)."},
    {"025", "The interchange control number (ISA13) was received before: a duplicate."},
    {"026", "The data element separator is invalid."},
    {"027", "The component element separator (ISA16) is invalid."},
    {"028", "The delivery date in the deferred delivery request is invalid."},
    {"029", "The delivery time in the deferred delivery request is invalid."},
    {"030", "The delivery time code in the deferred delivery request is invalid."},
    {"031", "The grade of service code is invalid."},
};

} // namespace

// Words why a segment was refused. Code "8" says only that elements within the segment are wrong;
// which fault each one has comes from AK403, worded by ElementErrorText.
std::string SegmentErrorText(std::string_view code)
{
    // The list and the element's name must be changed together: the same digit means something
    // else in another list. "3" is a missing segment here, but too many data elements in AK403.
    return Word(kSegmentErrors, code, "AK304");
}

// The codes run from "1" to "10" without a gap, so "11" gets the sentence for an unlisted code.
std::string ElementErrorText(std::string_view code)
{
    return Word(kElementErrors, code, "AK403");
}

// The codes are capital letters, and a small "a" is not found. "P", partial acceptance, belongs to
// groups alone: a set is accepted or rejected whole, so "P" here is reported as unlisted.
std::string SetAcknowledgmentText(std::string_view code)
{
    return Word(kSetAcknowledgments, code, "AK501");
}

// Takes one code per call, so a set reported with several errors needs a call for each. The list
// has gaps at "14" and from "18" to "22"; those codes are quoted back instead of worded.
std::string SetErrorText(std::string_view code)
{
    return Word(kSetErrors, code, "AK502");
}

// Holds the set's six letters and "P" besides, for a group in which at least one set was rejected.
// The wordings speak of the group, so a set's code must go to SetAcknowledgmentText even where the
// letter is the same.
std::string GroupAcknowledgmentText(std::string_view code)
{
    return Word(kGroupAcknowledgments, code, "AK901");
}

// Shares its numbers with the set errors but not their meanings: a control number used twice is
// "19" for a group and "23" for a set, while "23" here is a missing S4S segment. The list skips
// "7" to "9".
std::string GroupErrorText(std::string_view code)
{
    return Word(kGroupErrors, code, "AK905");
}

// Only "A", "E" and "R" are listed; the "M", "P", "W" and "X" of sets or groups come back as
// unlisted. The texts judge the interchange's header and trailer, not the groups inside, which
// AK901 answers for.
std::string InterchangeAcknowledgmentText(std::string_view code)
{
    return Word(kInterchangeAcknowledgments, code, "TA104");
}

// The codes are three digits with their leading zeros, so they must be passed on as text: a code
// turned into a number and back, "1" for "001", would not be found.
std::string InterchangeNoteText(std::string_view code)
{
    // The list runs from "000" to "031" without a gap. "000" gives the sentence "No error." and
    // not an empty string, so a caller that wants to show nothing in that case must test the code
    // itself.
    return Word(kInterchangeNotes, code, "TA105");
}

} // namespace kestrane::partner
