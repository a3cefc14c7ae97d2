// Reading a partner's acknowledgments in the window: a file opened (the
// command line, Ctrl+O, a drop, Open With) that holds a TA1 or a 997 goes to
// the acknowledgment reading (partner/AckMatch.h) instead of the order
// opening; Ctrl+R and the start-up read the partner's inbound folder. The
// window's side is in OpenAcknowledgment.cpp with frmKestrane's members.
#pragma once

#include "partner/AckMatch.h"

#include <QString>

#include <string>
#include <vector>

namespace kestrane {

// Whether the file at localPath is an X12 interchange whose first TA1 or
// transaction set is a TA1 or a 997: read as an acknowledgment. Any other
// file, one that cannot be read too, is left to the order opening, whose
// messages say what is wrong with it.
bool HoldsAcknowledgment(const std::string& localPath);

// The one-line summary of readings of an inbound folder: "2 acknowledgments
// read from <folder>: 1 accepted, 1 rejected." Each acknowledged
// interchange counts by its status; a file that matched nothing as such.
QString ReadingsSummary(partner::SentLog& log, const std::vector<partner::AckReading>& readings, const QString& folder);

} // namespace kestrane
