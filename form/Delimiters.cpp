/*
 * Looks a character up in the delimiter constants and words its role for a message, or gives an
 * empty text when it has none.
 */
#include "form/Delimiters.h"

namespace kestrane {

QString DelimiterRole(char c)
{
    const auto in = [c](std::string_view delimiters) { return delimiters.find(c) != std::string_view::npos; };
    // Answered before the quoted form is built, since a line break between quotes would tear the
    // sentence apart.
    if (c == '\r' || c == '\n')
        return in(kSegmentTerminator) ? QStringLiteral("a line break, which ends segments in an X12 file") : QString();
    const QString shown = QStringLiteral("\"%1\"").arg(QChar::fromLatin1(c));
    if (in(kSegmentTerminator))
        return shown + QStringLiteral(", which ends segments in an X12 file");
    if (in(kElementSeparator))
        return shown + QStringLiteral(", which separates elements in an X12 file");
    if (in(kCompositeSeparator))
        return shown + QStringLiteral(", which separates components in an X12 file");
    return {};
}

} // namespace kestrane
