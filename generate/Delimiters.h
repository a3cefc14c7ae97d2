// The delimiters of every interchange the window writes, and what each does
// there in the clerk's words: Generate sets them on its document, and the
// field checks refuse them in a field's text by asking a document that
// carries the same ones (EdiDocument::FindDelimiter).
#pragma once

#include "edi/Edi.h"

#include <QString>

#include <string_view>

namespace kestrane {

// Each segment ends a line of the file.
inline constexpr std::string_view kSegmentTerminator = "~\r\n";
inline constexpr std::string_view kElementSeparator = "*";
inline constexpr std::string_view kCompositeSeparator = ">";

// Sets the three delimiters on document.
void UseInvoiceDelimiters(edi::EdiDocument& document);

// What a delimiter held in a value does in an X12 file, in the clerk's
// words: "\"*\", which separates elements in an X12 file".
QString DelimiterInWords(const edi::HeldDelimiter& held);

} // namespace kestrane
