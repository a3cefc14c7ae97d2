// The conversions of a field's text into its element's value, each with its
// messages: the one sentence a field's marker shows while a clerk types, and
// the message Generate shows when the press cannot go on.
#pragma once

#include "generate/InvoiceMap.h"

#include <QString>

#include <optional>
#include <string>

namespace kestrane {

struct ConvertedText {
    std::optional<std::string> value; // empty when the text cannot go into the element
    QString marker;                   // what is wrong, with what to do, for the field's marker
    QString message;                  // the same for Generate's message, with the text quoted
};

// What text, of the field spoken as fieldName, puts into an element of
// source (ValueSource::Field and ::Units as typed, ::InvoiceDate as
// CCYYMMDD, ::Cents in whole cents). A Literal or LineCount row has no
// field: the text is taken as it stands. Units has no marker: the element's
// own rules say what is wrong with a count typed in the box.
ConvertedText ConvertFieldText(ValueSource source, const QString& fieldName, const QString& text);

// A field's text as a message quotes it: a long one by its start, so the
// message stays short enough to read and to answer.
QString Quoted(const QString& text);

} // namespace kestrane
