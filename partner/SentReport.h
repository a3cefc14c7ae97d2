// `kestrane --sent [ID] [--json]`: the sent log printed, one line per
// interchange or one JSON object, with no window and no display.
#pragma once

#include <QString>

#include <optional>
#include <ostream>

namespace kestrane::partner {

// Prints the log at databasePath (the interchanges of partnerId when given)
// to out, as text or JSON; a log not made yet prints as empty, and writes
// nothing. Returns 0, 1 when the log cannot be read (the reason on err) or 2
// for an id that cannot name a partner.
int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json,
                 const QString& databasePath);

// The same for the log in its usual place.
int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json);

} // namespace kestrane::partner
