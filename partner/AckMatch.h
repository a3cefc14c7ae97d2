// The partner's acknowledgments matched to the sent log: each TA1 to the
// interchange of its TA101, each 997 to the interchange of its group (AK102,
// the GS06 sent) and each AK2 to the set of its ST02, all among what was
// sent from the acknowledgment's receiver to its sender. What matches is
// recorded with its status and the codes worded; what matches nothing is
// said and not recorded. A file is read once: its SHA-256 is remembered.
#pragma once

#include "partner/Acknowledgment.h"
#include "partner/SentLog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace kestrane::partner {

// What came of reading one file.
struct AckReading {
    QString path;
    QString sha256;          // of the file's bytes, hex; empty when it could not be read
    bool readBefore = false; // read before (at readBeforeAt): nothing done now
    QDateTime readBeforeAt;
    QStringList messages;                      // a paragraph each, for the clerk
    std::vector<AcknowledgmentRecord> records; // as recorded now
};

// Matches ack (the file's SHA-256 given, read at now) to log and records
// what matches together with the file. SentLogError when the log fails.
AckReading ApplyAcknowledgment(SentLog& log, const AcknowledgmentFile& ack, const QString& path, const QString& sha256,
                               const QDateTime& now);

// Reads the file at path unless its bytes were read before, and applies it.
// A file that is no acknowledgment, or a broken one, is remembered with its
// message (the same bytes would say the same again); one that cannot be read
// is not.
AckReading ReadAcknowledgmentFile(SentLog& log, const QString& path, const QDateTime& now);

// Reads each file of folder (its regular files, hidden ones aside, in name
// order) not read before, leaving them where they are. No folder: nothing.
std::vector<AckReading> ScanInbound(SentLog& log, const QString& folder, const QDateTime& now);

// Where an interchange stands, as the history shows it.
enum class SentStatus { NotWritten, Awaiting, Overdue, Accepted, AcceptedWithErrors, PartiallyAccepted, Rejected };

// "not written", "awaiting", "overdue", then as AckStatusText.
QString SentStatusText(SentStatus status);

// How long a partner that answers with a 997 may take.
inline constexpr std::chrono::hours kAcknowledgmentDue{24};

// The status of sent, given its records: a 997's answer for its group when
// one came (the latest), else a TA1's rejection; else, when expect997 and
// kAcknowledgmentDue passed since it was sent, overdue; else a TA1's
// acceptance; else awaiting. now is the clock's reading.
SentStatus StatusOf(const SentInterchange& sent, const std::vector<AcknowledgmentRecord>& records, bool expect997,
                    const QDateTime& now);

// The profile's interchanges that are overdue at now, oldest first: for the
// note at start-up. None unless the profile says Expect997=1.
std::vector<SentInterchange> OverdueInterchanges(const SentLog& log, const PartnerProfile& profile,
                                                 const QDateTime& now);

} // namespace kestrane::partner
