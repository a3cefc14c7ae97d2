// The date, cents and units conversions of field texts and their messages.
#include "generate/FieldConversion.h"

#include "form/FieldText.h"

#include <QObject>

#include <utility>

namespace kestrane {

// Cuts at 32 UTF-16 units: a text of 32 comes back whole, one of 33 comes back as its first 32
// units and the ellipsis.
QString Quoted(const QString& text)
{
    constexpr qsizetype kShown = 32;
    if (text.size() <= kShown)
        return text;
    // An emoji or other character outside the basic plane takes two units. When the first of them
    // sits at index 31, the cut moves to 31, since keeping half a pair would leave an invalid
    // character before the ellipsis.
    const qsizetype cut = text.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
    return text.left(cut) + QChar(0x2026); // an ellipsis
}

// Callers must test value before using it. PutMapRow turns an empty one into a GenerateFailure
// that carries message, while FactsOf records an empty amount instead. PutMapRow itself comes here
// only for dates, cents and units; it handles the other sources on its own, and here they pass
// through unchanged.
ConvertedText ConvertFieldText(ValueSource source, const QString& fieldName, const QString& text)
{
    ConvertedText converted;
    std::string typed = text.toStdString();
    switch (source) {
    case ValueSource::Literal:
    case ValueSource::Field:
    case ValueSource::LineCount:
    case ValueSource::IdQualifier:
    case ValueSource::LinesUnit:
    case ValueSource::OrderLine: // the order's own line number, which needs no conversion
        converted.value = std::move(typed);
        break;
    case ValueSource::InvoiceDate:
        // The typed 12/11/1997 goes in as 19971211. The optional stays empty for a text that is no
        // such date, and only then are the two messages built.
        converted.value = DateToYYYYMMDD(typed);
        if (!converted.value) {
            converted.marker
                = QObject::tr("%1 must be a month/day/year date with a four-digit year, for example 12/11/1997.")
                      .arg(fieldName);
            converted.message = QObject::tr("%1 \"%2\" is not a month/day/year date.\n\nType it as month/day/year "
                                            "with a four-digit year, for example 12/11/1997, and press Generate "
                                            "again.")
                                    .arg(fieldName, Quoted(text));
        }
        break;
    case ValueSource::Cents:
        // A total that could not be computed must not reach the partner as an amount.
        if (typed == kOverflowText) {
            converted.marker = QObject::tr("The invoice total is \"%1\", which cannot be sent as an amount; correct "
                                           "the quantities and unit prices until it shows a number.")
                                   .arg(text);
            converted.message = QObject::tr("The invoice total is \"%1\", which cannot be sent as an amount.\n\n"
                                            "Correct the quantities and unit prices until the total shows a number, "
                                            "then press Generate again.")
                                    .arg(Quoted(text));
            // Leaves value empty before TotalToCents is asked, so the overflow text gets its own
            // message and not the one about too many digits.
            break;
        }
        // Whole cents: the total as its box shows it, rounded as accounting does.
        converted.value = TotalToCents(typed);
        if (!converted.value) {
            converted.marker = QObject::tr("The invoice total is too large to be sent as an amount in cents, which "
                                           "may have at most %1 digits; correct the quantities and unit prices.")
                                   .arg(kMaxCentsDigits);
            converted.message = QObject::tr("The invoice total \"%1\" is too large to be sent as an amount in cents, "
                                            "which may have at most %2 digits.\n\nCorrect the quantities and unit "
                                            "prices, then press Generate again.")
                                    .arg(Quoted(text))
                                    .arg(kMaxCentsDigits);
        }
        break;
    case ValueSource::Units:
        // The box can be typed in, so the word is refused whoever put it there.
        if (typed == kOverflowText) {
            converted.message = QObject::tr("%1 is \"%2\", which cannot be sent as a number of units.\n\nCorrect the "
                                            "shipped quantities until it shows a number, then press Generate again.")
                                    .arg(fieldName, Quoted(text));
            break;
        }
        // PutMapRow takes this value only as a sign that the count was accepted; it then puts the
        // field itself, so that the check for invisible characters runs on the typed text too.
        converted.value = std::move(typed);
        break;
    }
    return converted;
}

} // namespace kestrane
