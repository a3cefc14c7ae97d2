// Where a field's text came from, in the words the sent log keeps.
#include "generate/InvoiceForm.h"

#include <QStringList>

namespace kestrane {

namespace {

const QString kQualifier = QStringLiteral("qualifier ");
const QString kLineNumber = QStringLiteral("PO101 ");
const QString kBetween = QStringLiteral(", ");

} // namespace

QString OriginText(const FieldOrigin& origin)
{
    QStringList parts;
    if (!origin.qualifier.empty())
        parts << kQualifier + QString::fromStdString(origin.qualifier);
    if (!origin.lineNumber.empty())
        parts << kLineNumber + QString::fromStdString(origin.lineNumber);
    return parts.join(kBetween);
}

FieldOrigin ReadOriginText(const QString& text)
{
    FieldOrigin origin;
    QString rest = text;
    if (rest.startsWith(kQualifier)) {
        // A qualifier is a code of the order's; the line number, which may
        // hold ", ", is the last part.
        const qsizetype end = rest.indexOf(kBetween + kLineNumber);
        origin.qualifier = rest.mid(kQualifier.size(), end < 0 ? -1 : end - kQualifier.size()).toStdString();
        rest = end < 0 ? QString() : rest.mid(end + kBetween.size());
    }
    if (rest.startsWith(kLineNumber))
        origin.lineNumber = rest.mid(kLineNumber.size()).toStdString();
    else if (!rest.isEmpty())
        return {};
    return origin;
}

} // namespace kestrane
