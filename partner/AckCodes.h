// The codes of a 997 and a TA1 in words, from the X12 004010 code lists of
// their elements, for the clerk's messages and the sent log. Qt-free.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::partner {

// Each gives one sentence for a code of its element; a code outside the list
// is named as such, with the advice to ask the partner.
std::string SegmentErrorText(std::string_view code);              // AK304, element 720
std::string ElementErrorText(std::string_view code);              // AK403, element 723
std::string SetAcknowledgmentText(std::string_view code);         // AK501, element 717
std::string SetErrorText(std::string_view code);                  // AK502 to AK506, element 718
std::string GroupAcknowledgmentText(std::string_view code);       // AK901, element 715
std::string GroupErrorText(std::string_view code);                // AK905 to AK909, element 716
std::string InterchangeAcknowledgmentText(std::string_view code); // TA104, element I17
std::string InterchangeNoteText(std::string_view code);           // TA105, element I18

} // namespace kestrane::partner
