// `kestrane --sent [ID] [--json]`: the sent log printed, one line per
// interchange or one JSON object, with no window and no display; each with
// its status from the partner's acknowledgments.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <ostream>

namespace kestrane::partner {

// A TDS01 as the clerk reads a total: it counts cents, so "123456" is
// "1234.56"; anything else is shown as sent.
QString SentTotalText(const QString& tds01);

// Prints the log at databasePath (the interchanges of partnerId when given)
// to out, as text or JSON; a log not made yet prints as empty, and writes
// nothing. Returns 0, 1 when the log cannot be read (the reason on err) or 2
// for an id that cannot name a partner.
int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json,
                 const QString& databasePath);

// The same with the clock read as now: an interchange of a partner whose
// profile expects a 997 shows as overdue when none came in 24 hours.
int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json,
                 const QString& databasePath, const QDateTime& now);

// The same for the log in its usual place.
int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json);

} // namespace kestrane::partner
