// The sent log: one SQLite database (DefaultDatabasePath()) that holds the
// control numbers of every sender/receiver pair, a row for every
// interchange written for a partner, the partner's answers to them (TA1, 997;
// AckMatch.h) and the SHA-256 of every acknowledgment file read.
//
// A number is taken in one BEGIN IMMEDIATE transaction that also reserves the
// interchange's row (state "reserved"); the caller then writes the file and
// marks the row written. A crash anywhere leaves at worst an unused number (a
// gap), never a number used twice, and concurrent programs wait for each
// other (WAL, a busy timeout). A log that cannot be opened, is locked past the
// timeout, is read-only or damaged is a SentLogError worded for the clerk;
// it is never replaced by a new one, which could hand out numbers again.
#pragma once

#include "partner/Acknowledgment.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

class QLockFile;
struct sqlite3;

namespace kestrane::partner {

// What the clerk must know when the sent log cannot serve: the database's
// path, what is wrong and what to do.
class SentLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field of the invoice as it was sent: its text and where that came from
// (typed, an order's PO101, ...).
struct SentField {
    QString name; // the control's name, "txtInvoiceNo"
    QString text;
    QString origin;
};

// What the log keeps of an invoice besides its envelope.
struct InvoiceFacts {
    QDateTime pressedAt; // the Generate press; ISA09/ISA10 carry the same
    QString big02;       // invoice number
    QString big04;       // purchase order number
    QString tds01;       // total in cents, as sent
    std::vector<SentField> fields;
};

// A number taken for an interchange, its row reserved.
struct Reservation {
    std::int64_t row = 0;
    std::uint32_t controlNumber = 0;
    QString isa13; // nine digits
    QString gs06;  // without padding
    QString st02;  // "0001"
};

// A buyer's functional group that a 997 answers: its sender (ISA05, ISA06
// and GS02) and GS06.
struct AnsweredGroup {
    QString senderQualifier, senderId, groupSender, gs06;
};

// A row of the log.
struct SentInterchange {
    std::int64_t row = 0;
    bool written = false; // false: reserved, the file not known to be complete
    QDateTime pressedAt;
    QString partnerId;
    QString partnerName;
    QString senderQualifier, senderId, receiverQualifier, receiverId, groupSender, groupReceiver;
    QChar usage;
    QString isa13, gs06, st02, big02, big04, tds01;
    QString filePath;
    QString sha256; // hex, of the bytes written
    std::vector<SentField> fields;
};

// What an acknowledgment says of an interchange or a set.
enum class AckStatus { Accepted, AcceptedWithErrors, PartiallyAccepted, Rejected };

// "accepted", "accepted with errors", "partially accepted", "rejected": the
// words of the log and of kestrane --sent.
QString AckStatusText(AckStatus status);

// One answer of the partner recorded in the log: a TA1 for the interchange,
// a 997's AK9 for its group (the interchange's one group) or its AK5 for a set.
struct AcknowledgmentRecord {
    std::int64_t interchangeRow = 0; // SentInterchange::row
    QString kind;                    // "TA1" or "997"
    QString st02;                    // the set answered; empty for the interchange or group as a whole
    AckStatus status = AckStatus::Accepted;
    QString codes;   // as received, "AK501=R AK502=5"
    QString reasons; // the codes worded, one sentence a line
    // A set's AK3s with their AK4s as received: the segments and elements to
    // show at the fields of the invoice that was sent.
    std::vector<SegmentNote> segments;
    QDateTime receivedAt;
    QString fileSha256; // of the acknowledgment's file
};

// A file of the partner read once, whatever it held.
struct InboundFileRecord {
    QString sha256; // hex, of its bytes
    QString path;
    QDateTime readAt;
    QString outcome; // one line for the clerk: what came of it
};

// The steps of taking a number and recording the file, for tests that end
// the process at each one.
enum class LogStep {
    TransactionBegun,
    CounterMoved,
    RowReserved,
    ProfileCopyWritten,
    Committed,
    RowMarkedWritten,
};
using LogStepHook = void (*)(LogStep step);
// Calls hook at each step from now on; nullptr for none.
void SetLogStepHook(LogStepHook hook);

class SentLog {
public:
    // The busy timeout: how long a take waits for another program's.
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    // Opens the log at path, creating it and its folder when the file does
    // not exist, and brings its schema up to date; SentLogError when it
    // cannot be opened or written, is damaged, is no Kestrane log, or was
    // made by a newer Kestrane.
    static SentLog Open(const QString& path = DefaultDatabasePath(), std::chrono::milliseconds wait = kDefaultWait);

    // Opens the log at path to read it; nullopt when there is no such file or
    // it is still empty (nothing was sent yet). SentLogError as Open, writing
    // aside.
    static std::optional<SentLog> OpenToRead(const QString& path = DefaultDatabasePath(),
                                             std::chrono::milliseconds wait = kDefaultWait);

    SentLog(SentLog&&) noexcept;
    SentLog& operator=(SentLog&&) noexcept;
    ~SentLog();

    const QString& path() const { return path_; }

    // Takes the next control number of the profile's sender/receiver pair and
    // reserves its row with facts, in one transaction; the profile's copy of
    // the last number is written in it too. The number is at least the
    // profile's FirstControlNumber and one more than the pair's last (after
    // 999999999 comes 1) and above the profile's copy (a log deleted or
    // restored from an old backup); a pair the log has not seen starts above
    // the highest 810-<number>.x12 in the partner's outbound folder too.
    // SentLogError (nothing reserved) when the log cannot take it,
    // PartnerProfileError when the copy cannot be read or written.
    Reservation Reserve(const PartnerProfile& profile, const InvoiceFacts& facts);

    // Held by a program from before ReserveAcknowledgment until the 997's
    // file is placed and marked (or released): so a claim still reserved
    // whose file is not in the outbound folder was left by a program that
    // stopped, not one writing it this moment. Waits as long as a take does
    // for another program's; SentLogError when it cannot be had.
    std::unique_ptr<QLockFile> LockAnswering() const;

    // For the 997 that answers group: the next control number of the
    // profile's pair (the invoices' counter), its row reserved (time at) and
    // the group kept as answered by it, in one transaction. nullopt, taking
    // nothing, when the group was answered before: its 997 marked written, or
    // reserved with its 997-<ISA13>.x12 in the profile's outbound folder (a
    // stop between placing and marking). A claim reserved without its file
    // (a stop before the file was placed) is answered again with a new
    // number; the old one stays unused. Call it under LockAnswering. Fails as
    // Reserve.
    std::optional<Reservation> ReserveAcknowledgment(const PartnerProfile& profile, const AnsweredGroup& group,
                                                     const QDateTime& at);
    // Lets the group of a 997 whose file could not be written (its row still
    // reserved) be answered again; the number stays unused. SentLogError
    // when the log cannot record it.
    void ReleaseAcknowledgment(std::int64_t row);
    // The 997 kept as answering group, written or reserved; nullopt when none is.
    std::optional<SentInterchange> AnsweringAcknowledgment(const AnsweredGroup& group) const;

    // Records that the reserved row's file was written: its path, the bytes
    // and their SHA-256. SentLogError when the row is not reserved or the log
    // cannot record it.
    void MarkWritten(std::int64_t row, const QString& filePath, const QByteArray& bytes);

    // The invoices' rows, oldest first; those of one partner id when partnerId is given.
    std::vector<SentInterchange> Interchanges(const std::optional<QString>& partnerId = std::nullopt) const;
    // How many 997s were written, those to one partner id when given.
    std::int64_t AcknowledgmentsWritten(const std::optional<QString>& partnerId = std::nullopt) const;

    // The latest row that sent invoice number big02 to the profile's
    // receiver (its ISA07/ISA08 with GS03), written or reserved; nullopt
    // when none did.
    std::optional<SentInterchange> FindInvoice(const PartnerProfile& profile, const QString& big02) const;

    // The bytes recorded for a written row; empty for a reserved one.
    QByteArray SentBytes(std::int64_t row) const;

    // The latest row sent from ours (ISA05/ISA06 qualifier and id) to
    // theirs (ISA07/ISA08) with the control number (ISA13 and GS06 are the
    // same number); with groupCodes (GS02, GS03 as sent) those must match
    // too. nullopt when none was.
    std::optional<SentInterchange> FindSent(const QString& ourQualifier, const QString& ourId,
                                            const QString& theirQualifier, const QString& theirId,
                                            const std::optional<std::pair<QString, QString>>& groupCodes,
                                            std::uint32_t controlNumber) const;

    // Records the answers read from a file together with the file as read,
    // in one transaction; false (nothing recorded) when the file was read
    // before, by another window meanwhile too. records may be empty: a file
    // that matched nothing is remembered all the same.
    bool RecordInbound(const InboundFileRecord& file, const std::vector<AcknowledgmentRecord>& records);

    // The file of that SHA-256 as read before; nullopt when it was not.
    std::optional<InboundFileRecord> InboundFile(const QString& sha256) const;

    // The answers recorded, oldest first; those of one row when given.
    std::vector<AcknowledgmentRecord> Acknowledgments(const std::optional<std::int64_t>& row = std::nullopt) const;

    // The schema version this program writes (PRAGMA user_version).
    static constexpr int kSchemaVersion = 4;

private:
    SentLog(QString path, sqlite3* db);
    // The steps of a reservation, inside its transaction.
    std::uint32_t TakeNumber(const PartnerProfile& profile);
    Reservation ReserveRow(const PartnerProfile& profile, const InvoiceFacts& facts, const char* kind);
    void KeepProfileCopy(const PartnerProfile& profile, std::uint32_t number);
    QString path_;
    sqlite3* db_ = nullptr;
    std::chrono::milliseconds wait_ = kDefaultWait;
    int version_ = kSchemaVersion; // of a log opened to read, which may be older
};

// The name of the reserved interchange's file in the outbound folder,
// 810-<ISA13>.x12, or 997-<ISA13>.x12 for an acknowledgment: the names
// HighestOutboundNumber reads.
QString OutboundFileName(const Reservation& reservation);
QString AcknowledgmentFileName(const Reservation& reservation);

// The highest number n among the 810-<n>.x12 and 997-<n>.x12 files in
// folder; 0 when there is none or no such folder.
std::uint32_t HighestOutboundNumber(const QString& folder);

} // namespace kestrane::partner
