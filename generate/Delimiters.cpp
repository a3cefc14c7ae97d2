// The window's delimiters and their names in the clerk's words.
#include "generate/Delimiters.h"

namespace kestrane {

// Each path in GenerateCommand calls this right after the guideline is loaded and before the first
// element is put. A partner's press then replaces the terminator with its first character and the
// profile's own line end.
void UseInvoiceDelimiters(edi::EdiDocument& document)
{
    document.SegmentTerminator(kSegmentTerminator);
    document.ElementSeparator(kElementSeparator);
    document.CompositeSeparator(kCompositeSeparator);
}

QString DelimiterInWords(const edi::HeldDelimiter& held)
{
    const QString shown = QStringLiteral("\"%1\"").arg(QChar::fromLatin1(held.character));
    switch (held.role) {
    // Both leave shown out: a line break between quotes would split the message where the other
    // delimiters show a readable character.
    case edi::Delimiter::CarriageReturn:
    case edi::Delimiter::LineFeed:
        return QStringLiteral("a line break, which ends segments in an X12 file");
    case edi::Delimiter::Terminator:
        return shown + QStringLiteral(", which ends segments in an X12 file");
    case edi::Delimiter::Element:
        return shown + QStringLiteral(", which separates elements in an X12 file");
    case edi::Delimiter::Composite:
        return shown + QStringLiteral(", which separates components in an X12 file");
    case edi::Delimiter::None:
        break;
    }
    return shown;
}

} // namespace kestrane
