// The sent log as text or JSON for `kestrane --sent`.
#include "partner/SentReport.h"

#include "partner/AckMatch.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "partner/SentLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>

namespace kestrane::partner {

namespace {

} // namespace

// Turns the rows of the sent log into a padded text table or one JSON document, each row paired
// with its acknowledgments and a status worked out from them. The fullest PrintSentLog checks the
// partner id, reads the log and joins answers to interchanges before it prints, so a failed read
// leaves the output stream untouched. The shorter overloads only fill in the clock and the
// database path. Both printers take the same collected rows, and both pass TDS01 through the cents
// conversion here.
QString SentTotalText(const QString& tds01)
{
    static const QRegularExpression cents(QStringLiteral("^(-?)([0-9]+)$"));
    const QRegularExpressionMatch match = cents.match(tds01);
    if (!match.hasMatch())
        return tds01;
    // Padding to three digits keeps at least one digit before the point: "5" becomes "005" and
    // then "0.05", and "-5" becomes "-0.05". The sign is captured apart so that the zeros go after
    // it.
    const QString digits = match.captured(2).rightJustified(3, QLatin1Char('0'));
    return match.captured(1) + digits.chopped(2) + QLatin1Char('.') + digits.right(2);
}

namespace {

QString FileShown(const SentInterchange& sent)
{
    // The path is shown only once the row is marked written; PrintJson keeps the same rule by
    // giving null for the file and its hash.
    if (sent.written)
        return sent.filePath;
    return QStringLiteral("(number reserved, file not recorded as written)");
}

QString Time(const SentInterchange& sent)
{
    // Local time to the minute, for reading at a terminal; the JSON form writes the stored time in
    // ISO format without this conversion.
    return sent.pressedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A row with its status and the answers recorded for it.
struct Shown {
    // The order of these members matters: both printers unpack a row as sent, status, answers, and
    // PrintSentLog fills one by position.
    SentInterchange sent;
    SentStatus status = SentStatus::Awaiting;
    std::vector<AcknowledgmentRecord> answers;
};

void PrintText(std::ostream& out, const std::vector<Shown>& rows)
{
    // Adding or moving a column means changing this count, the headings, the row cells and the
    // index 5 that picks out Total for right alignment.
    constexpr std::size_t kColumns = 8;
    std::vector<std::array<QString, kColumns>> lines;
    lines.push_back({QStringLiteral("Time"), QStringLiteral("Partner"), QStringLiteral("ISA13"),
                     QStringLiteral("Invoice"), QStringLiteral("PO"), QStringLiteral("Total"), QStringLiteral("Status"),
                     QStringLiteral("File")});
    for (const auto& [sent, status, answers] : rows)
        lines.push_back({Time(sent), sent.partnerId, sent.isa13, sent.big02, sent.big04, SentTotalText(sent.tds01),
                         SentStatusText(status), FileShown(sent)});
    // The widths start at zero and grow to the longest cell, headings included, so all lines must
    // be built before the first is printed. They count QString's UTF-16 units, not bytes or screen
    // cells.
    std::array<qsizetype, kColumns> widths{};
    for (const auto& line : lines)
        for (std::size_t i = 0; i < kColumns; ++i)
            widths[i] = std::max(widths[i], line[i].size());
    for (const auto& line : lines) {
        QString text;
        for (std::size_t i = 0; i < kColumns; ++i) {
            // The total lines up on its decimal point; the last column is not padded.
            if (i + 1 == kColumns)
                text += line[i];
            else if (i == 5)
                text += line[i].rightJustified(widths[i]) + QStringLiteral("  ");
            else
                text += line[i].leftJustified(widths[i]) + QStringLiteral("  ");
        }
        out << text.toStdString() << '\n';
    }
}

QJsonObject Party(const QString& qualifier, const QString& id, const QString& code)
{
    return {{QStringLiteral("qualifier"), qualifier}, {QStringLiteral("id"), id}, {QStringLiteral("groupCode"), code}};
}

void PrintJson(std::ostream& out, const QString& databasePath, const std::vector<Shown>& rows)
{
    QJsonArray interchanges;
    for (const auto& [sent, status, answers] : rows) {
        QJsonArray acknowledgments;
        // An answer without an ST02 gets null rather than an empty string. The reasons are stored
        // as one text with a line feed between them, so "a\nb" comes out as ["a","b"].
        for (const AcknowledgmentRecord& answer : answers)
            acknowledgments.append(QJsonObject{
                {QStringLiteral("kind"), answer.kind},
                {QStringLiteral("ST02"), answer.st02.isEmpty() ? QJsonValue() : QJsonValue(answer.st02)},
                {QStringLiteral("status"), AckStatusText(answer.status)},
                {QStringLiteral("received"), answer.receivedAt.toString(Qt::ISODate)},
                {QStringLiteral("codes"), answer.codes},
                {QStringLiteral("reasons"), QJsonArray::fromStringList(answer.reasons.split(u'\n'))},
            });
        QJsonArray fields;
        for (const SentField& field : sent.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), field.name},
                                      {QStringLiteral("text"), field.text},
                                      {QStringLiteral("origin"), field.origin}});
        // QJsonObject keeps its keys sorted, so the order written here does not set the order in
        // the output. The total is given twice: TDS01 as sent and the converted amount.
        interchanges.append(QJsonObject{
            {QStringLiteral("time"), sent.pressedAt.toString(Qt::ISODate)},
            {QStringLiteral("state"), sent.written ? QStringLiteral("written") : QStringLiteral("reserved")},
            {QStringLiteral("partner"),
             QJsonObject{{QStringLiteral("id"), sent.partnerId}, {QStringLiteral("name"), sent.partnerName}}},
            {QStringLiteral("sender"), Party(sent.senderQualifier, sent.senderId, sent.groupSender)},
            {QStringLiteral("receiver"), Party(sent.receiverQualifier, sent.receiverId, sent.groupReceiver)},
            {QStringLiteral("usage"), QString(sent.usage)},
            {QStringLiteral("ISA13"), sent.isa13},
            {QStringLiteral("GS06"), sent.gs06},
            {QStringLiteral("ST02"), sent.st02},
            {QStringLiteral("invoiceNumber"), sent.big02},
            {QStringLiteral("poNumber"), sent.big04},
            {QStringLiteral("TDS01"), sent.tds01},
            {QStringLiteral("total"), SentTotalText(sent.tds01)},
            {QStringLiteral("file"), sent.written ? QJsonValue(sent.filePath) : QJsonValue()},
            {QStringLiteral("sha256"), sent.written ? QJsonValue(sent.sha256) : QJsonValue()},
            {QStringLiteral("fields"), fields},
            {QStringLiteral("status"), SentStatusText(status)},
            {QStringLiteral("acknowledgments"), acknowledgments},
        });
    }
    const QJsonObject report{{QStringLiteral("database"), databasePath},
                             {QStringLiteral("interchanges"), interchanges}};
    // Indented output already ends with a line feed, so none is added.
    out << QJsonDocument(report).toJson(QJsonDocument::Indented).toStdString();
}

// Whether the partner id's profile expects a 997; a profile removed or
// broken since expects none.
bool Expects997(const QString& id, std::map<QString, bool>& known)
{
    // The answer is remembered per partner, so a profile is read once per report however many rows
    // name it, failed reads included.
    const auto found = known.find(id);
    if (found != known.end())
        return found->second;
    // Stays false when the read throws PartnerProfileError, so one bad profile does not stop the
    // report; other exceptions pass through.
    bool expect = false;
    try {
        expect = ReadPartnerProfile(id).expect997;
    } catch (const PartnerProfileError&) {
    }
    return known[id] = expect;
}

} // namespace

int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json,
                 const QString& databasePath, const QDateTime& now)
{
    // Checked before the log is opened, so a mistyped id is a usage error and not an empty list.
    if (partnerId && !IsPartnerId(*partnerId)) {
        err << "kestrane: \"" << partnerId->toStdString()
            << "\" cannot name a partner: an id is 1 to 64 letters, digits and \"-\", starting with a "
               "letter or digit.\n";
        return 2;
    }
    // Rows are gathered in full before printing: an error halfway through the log returns 1 with
    // no partial table or broken JSON on out.
    std::vector<Shown> rows;
    std::int64_t acknowledgments = 0;
    try {
        if (std::optional<SentLog> log = SentLog::OpenToRead(databasePath)) {
            // Used only to word the message when the text form has no rows to list.
            acknowledgments = log->AcknowledgmentsWritten(partnerId);
            std::map<std::int64_t, std::vector<AcknowledgmentRecord>> answers;
            // The answers are read for all partners and grouped by the row they belong to; those
            // of interchanges outside the partner filter are never looked up.
            for (AcknowledgmentRecord& answer : log->Acknowledgments())
                answers[answer.interchangeRow].push_back(std::move(answer));
            std::map<QString, bool> expects;
            for (SentInterchange& sent : log->Interchanges(partnerId)) {
                Shown shown{std::move(sent), SentStatus::Awaiting, {}};
                // Looks up through shown.sent because sent was moved from just above. A row
                // without answers keeps an empty list.
                if (const auto found = answers.find(shown.sent.row); found != answers.end())
                    shown.answers = std::move(found->second);
                // Must follow the attaching of the answers, since the status is derived from them.
                // The same now serves every row.
                shown.status = StatusOf(shown.sent, shown.answers, Expects997(shown.sent.partnerId, expects), now);
                rows.push_back(std::move(shown));
            }
        }
    } catch (const SentLogError& error) {
        err << "kestrane: " << error.what() << "\n";
        return 1;
    }
    // Tested before the empty cases, so a script asking for JSON gets a document with an empty
    // "interchanges" array, not a sentence.
    if (json) {
        PrintJson(out, databasePath, rows);
    } else if (rows.empty() && acknowledgments > 0) {
        // The 997s are not listed: the list is of invoices and their answers.
        out << (partnerId ? "No invoice has been sent to the partner " + partnerId->toStdString()
                                + " yet, only 997s that acknowledge its purchase orders ("
                          : std::string("No invoice has been sent to a partner yet, only 997s that acknowledge "
                                        "purchase orders ("))
            << acknowledgments << ").\n";
    } else if (rows.empty()) {
        out << (partnerId ? "No interchange has been sent to the partner " + partnerId->toStdString() + " yet.\n"
                          : std::string("No interchange has been sent to a partner yet.\n"));
    } else {
        PrintText(out, rows);
    }
    return 0;
}

int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json,
                 const QString& databasePath)
{
    // Reads the clock once, so all rows are judged against the same instant.
    return PrintSentLog(out, err, partnerId, json, databasePath, QDateTime::currentDateTimeUtc());
}

int PrintSentLog(std::ostream& out, std::ostream& err, const std::optional<QString>& partnerId, bool json)
{
    return PrintSentLog(out, err, partnerId, json, DefaultDatabasePath());
}

} // namespace kestrane::partner
