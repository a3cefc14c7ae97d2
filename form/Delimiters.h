// The delimiters of every interchange the window writes, and what each does
// there in the clerk's words: Generate sets them on the document, and the
// field checks refuse them in a field's text.
#pragma once

#include <QString>

#include <string_view>

namespace kestrane {

// Each segment ends a line of the file.
inline constexpr std::string_view kSegmentTerminator = "~\r\n";
inline constexpr std::string_view kElementSeparator = "*";
inline constexpr std::string_view kCompositeSeparator = ">";

// What c does in the file ("\"*\", which separates elements in an X12
// file"); empty when c is none of the delimiters.
QString DelimiterRole(char c);

} // namespace kestrane
