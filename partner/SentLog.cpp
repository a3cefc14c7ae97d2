// The sent log and the control numbers in SQLite.
#include "partner/SentLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <array>
#include <charconv>

namespace kestrane::partner {

namespace {

// Keeps the log of sent interchanges and gives out their control numbers from one SQLite database
// that several programs may have open. Open brings the schema up to date; OpenToRead takes an
// older log as it is, so readers check version_ before using later tables or columns. To send,
// Reserve or ReserveAcknowledgment takes a number and inserts a 'reserved' row in one transaction,
// and MarkWritten then stores the file's path, hash and bytes in that row. RecordInbound ties the
// partner's answers to those rows. SQLite failures leave as SentLogError through Fail.
LogStepHook gStepHook = nullptr;

// Called directly after the step it names, so a hook sees the state that step left. In the
// reserving calls the steps before Committed run inside the open transaction, and an exception
// thrown by the hook there rolls the database back.
void Reached(LogStep step)
{
    if (gStepHook)
        gStepHook(step);
}

// Each step brings the schema from the version of its index to the next.
// Version 1 is the first release's; never change a step once released, add
// one.
constexpr std::array<const char*, SentLog::kSchemaVersion> kMigrations = {
    // 0 -> 1: the counters and the interchanges.
    R"sql(
CREATE TABLE control_numbers (
    sender_qualifier TEXT NOT NULL,
    sender_id TEXT NOT NULL,
    receiver_qualifier TEXT NOT NULL,
    receiver_id TEXT NOT NULL,
    group_sender TEXT NOT NULL,
    group_receiver TEXT NOT NULL,
    last_number INTEGER NOT NULL CHECK (last_number BETWEEN 1 AND 999999999),
    PRIMARY KEY (sender_qualifier, sender_id, receiver_qualifier, receiver_id, group_sender, group_receiver)
) WITHOUT ROWID;
CREATE TABLE interchanges (
    id INTEGER PRIMARY KEY,
    state TEXT NOT NULL CHECK (state IN ('reserved', 'written')),
    pressed_at TEXT NOT NULL,
    partner_id TEXT NOT NULL,
    partner_name TEXT NOT NULL,
    sender_qualifier TEXT NOT NULL,
    sender_id TEXT NOT NULL,
    receiver_qualifier TEXT NOT NULL,
    receiver_id TEXT NOT NULL,
    group_sender TEXT NOT NULL,
    group_receiver TEXT NOT NULL,
    usage TEXT NOT NULL,
    isa13 TEXT NOT NULL,
    gs06 TEXT NOT NULL,
    st02 TEXT NOT NULL,
    big02 TEXT NOT NULL,
    big04 TEXT NOT NULL,
    tds01 TEXT NOT NULL,
    fields TEXT NOT NULL,
    written_at TEXT,
    file_path TEXT,
    sha256 TEXT,
    bytes BLOB
);
)sql",
    // 1 -> 2: the question whether an invoice number was sent before looks
    // rows up by receiver and invoice number.
    R"sql(
CREATE INDEX interchanges_by_invoice ON interchanges (receiver_qualifier, receiver_id, group_receiver, big02);
)sql",
    // 2 -> 3: the partner's acknowledgments, each answer tied to the row it
    // answers, and the files read, so that each is read once.
    R"sql(
CREATE TABLE acknowledgments (
    id INTEGER PRIMARY KEY,
    interchange_id INTEGER NOT NULL REFERENCES interchanges (id),
    kind TEXT NOT NULL CHECK (kind IN ('TA1', '997')),
    st02 TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('accepted', 'accepted with errors', 'partially accepted', 'rejected')),
    codes TEXT NOT NULL,
    reasons TEXT NOT NULL,
    segments TEXT NOT NULL,
    received_at TEXT NOT NULL,
    file_sha256 TEXT NOT NULL
);
CREATE INDEX acknowledgments_by_interchange ON acknowledgments (interchange_id);
CREATE TABLE inbound_files (
    sha256 TEXT PRIMARY KEY,
    path TEXT NOT NULL,
    read_at TEXT NOT NULL,
    outcome TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX interchanges_by_number ON interchanges (receiver_qualifier, receiver_id, sender_qualifier, sender_id, gs06);
)sql",
    // 3 -> 4: the 997s that answer a buyer's purchase orders take their
    // numbers from the same counters, as rows of their own kind; each group
    // answered is kept, so that it is answered once.
    R"sql(
ALTER TABLE interchanges ADD COLUMN kind TEXT NOT NULL DEFAULT '810' CHECK (kind IN ('810', '997'));
CREATE TABLE answered_groups (
    sender_qualifier TEXT NOT NULL,
    sender_id TEXT NOT NULL,
    group_sender TEXT NOT NULL,
    gs06 TEXT NOT NULL,
    interchange_id INTEGER NOT NULL REFERENCES interchanges (id),
    PRIMARY KEY (sender_qualifier, sender_id, group_sender, gs06)
) WITHOUT ROWID;
)sql",
};

// Three significant digits without trailing zeros: 5000 ms reads "5", 1500 ms "1.5" and 250 ms
// "0.25".
QString Seconds(std::chrono::milliseconds wait)
{
    return QString::number(static_cast<double>(wait.count()) / 1000.0, 'g', 3);
}

// The clerk's words for a failure of the database at path.
[[noreturn]] void Fail(const QString& path, int code, const QString& detail, std::chrono::milliseconds wait)
{
    QString text;
    // Connections have extended result codes switched on, and those carry the primary code in the
    // low byte. SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY, so the variants of
    // a code share its message.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("The sent log %1 is in use by another program: Kestrane waited %2 seconds for it. "
                              "Let the other Kestrane window finish (or close the program that holds the log) and "
                              "try again.")
                   .arg(path, Seconds(wait));
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("The sent log %1 cannot be written (%2). Give the clerk the right to write it and its "
                              "folder; Kestrane takes no control number without it.")
                   .arg(path, detail);
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        text = QStringLiteral("The sent log %1 is damaged or is not Kestrane's sent log (%2). Restore it from a "
                              "backup. Kestrane does not replace it by a new one itself, since a new log could give "
                              "out control numbers again.")
                   .arg(path, detail);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("The disk that holds the sent log %1 is full. Make room and try again.").arg(path);
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = QStringLiteral("The sent log %1 cannot be opened (%2). Give the clerk the right to read and write "
                              "it and its folder.")
                   .arg(path, detail);
        break;
    default:
        text = QStringLiteral("The sent log %1 failed (%2). Nothing was recorded; try again, and restore the log "
                              "from a backup if it keeps failing.")
                   .arg(path, detail);
        break;
    }
    throw SentLogError(text.toStdString());
}

// Takes the detail from the connection's last error, so it has to run before another SQLite call
// on db replaces that message. Without a connection the general text for the code is used.
[[noreturn]] void Fail(const QString& path, sqlite3* db, int code, std::chrono::milliseconds wait)
{
    Fail(path, code, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)), wait);
}

// One prepared statement; every failure is the clerk's SentLogError.
class Statement {
public:
    // Compiles only the first statement in sql; text with several statements goes through Execute.
    // The constructor keeps a reference to path, so that string must outlive the Statement.
    Statement(sqlite3* db, const QString& path, std::chrono::milliseconds wait, const char* sql)
        : db_(db)
        , path_(path)
        , wait_(wait)
    {
        // On failure SQLite leaves statement_ null, so nothing leaks when Fail throws here and the
        // destructor does not run.
        const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
        if (code != SQLITE_OK)
            Fail(path_, db_, code, wait_);
    }
    // Finalizing also ends a read that was not stepped to its end. Several callers put a Statement
    // in its own block so that this happens before the next step or the commit.
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter indexes start at 1, as in ?1. A null QString is bound as empty text and not as SQL
    // NULL, which the NOT NULL columns rely on when a 997 is reserved without invoice facts.
    Statement& Bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone when this method
        // returns, long before Step runs the statement.
        Check(sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t number)
    {
        Check(sqlite3_bind_int64(statement_, index, number));
        return *this;
    }
    // Uses the 64-bit length call and has SQLite copy the bytes, so the caller's array need not
    // live until Step.
    Statement& BindBlob(int index, const QByteArray& bytes)
    {
        Check(sqlite3_bind_blob64(statement_, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                  SQLITE_TRANSIENT));
        return *this;
    }
    // Whether a row came; false when the statement is done.
    bool Step()
    {
        // There is no reset, so a write is stepped once and a loop of inserts builds a new
        // Statement for each row. Constraint violations and lock timeouts show up here and not
        // when the statement is prepared.
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            Fail(path_, db_, code, wait_);
        return false;
    }
    QString Text(int column) const
    {
        // The text is fetched before its length, because sqlite3_column_bytes reports the size of
        // the form the value was last converted to. A NULL column gives a null QString. The
        // pointer is valid only until the next step, hence the copy.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement_, column)) : QString();
    }
    // A NULL column reads as 0, and so does a statement that returned no row.
    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    QByteArray Blob(int column) const
    {
        // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come
        // back as an empty array.
        const void* data = sqlite3_column_blob(statement_, column);
        return data ? QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(statement_, column))
                    : QByteArray();
    }

private:
    // Bind calls report errors by their return code alone. Checking each one keeps a statement
    // from running with a parameter left NULL.
    void Check(int code)
    {
        if (code != SQLITE_OK)
            Fail(path_, db_, code, wait_);
    }
    sqlite3* db_;
    // A reference and not a copy: within SentLog it points at path_, so the log must not be moved
    // or destroyed while a Statement is alive.
    const QString& path_;
    std::chrono::milliseconds wait_;
    sqlite3_stmt* statement_ = nullptr;
};

// The ids of a sender/receiver pair, which share one counter, as ?1 to ?6.
Statement& BindPair(Statement& statement, const PartnerProfile& profile)
{
    // Returns the statement so that the caller can go on with ?7, as TakeNumber does. The group
    // codes belong to the key: the same sender and receiver with another GS02 or GS03 count
    // separately.
    return statement.Bind(1, profile.senderQualifier)
        .Bind(2, profile.senderId)
        .Bind(3, profile.receiverQualifier)
        .Bind(4, profile.receiverId)
        .Bind(5, profile.groupSender)
        .Bind(6, profile.groupReceiver);
}

// Runs every statement in sql in turn, which the migration scripts need. It binds nothing and
// drops result rows, so it suits only fixed text.
void Execute(sqlite3* db, const QString& path, std::chrono::milliseconds wait, const char* sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // The message is copied before it is freed, and freed before Fail throws, since nothing
        // after Fail runs.
        const QString detail = QString::fromUtf8(message ? message : sqlite3_errstr(code));
        sqlite3_free(message);
        Fail(path, code, detail, wait);
    }
}

// SQLite keeps user_version in the database header and starts it at 0, so a new, empty file reads
// as version 0.
int UserVersion(sqlite3* db, const QString& path, std::chrono::milliseconds wait)
{
    Statement version(db, path, wait, "PRAGMA user_version");
    version.Step();
    return static_cast<int>(version.Number(0));
}

// Rolls back an open transaction unless it was committed.
class Transaction {
public:
    Transaction(sqlite3* db, const QString& path, std::chrono::milliseconds wait)
        : db_(db)
        , path_(path)
        , wait_(wait)
    {
        // IMMEDIATE takes the write lock now, so two programs never both read
        // the same last number.
        Execute(db_, path_, wait_, "BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        // The result is ignored because a destructor may run while another exception is under way,
        // and SQLite may already have rolled back by itself after a severe error.
        if (open_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit()
    {
        // When COMMIT fails, Execute throws before open_ is cleared, so the destructor still rolls
        // back and the write lock is not left behind.
        Execute(db_, path_, wait_, "COMMIT");
        open_ = false;
    }

private:
    sqlite3* db_;
    const QString& path_;
    std::chrono::milliseconds wait_;
    bool open_ = true;
};

// Checks the version once without a lock and again under the write lock, then runs the missing
// steps and sets the new version in one transaction. A failure midway leaves the schema and the
// version as they were.
void Migrate(sqlite3* db, const QString& path, std::chrono::milliseconds wait)
{
    const auto refuseNewer = [&](int version) {
        if (version > SentLog::kSchemaVersion)
            throw SentLogError(QStringLiteral("The sent log %1 was made by a newer Kestrane (its schema is version "
                                              "%2, this program knows up to %3). Use that Kestrane, or restore a "
                                              "backup made with this one.")
                                   .arg(path)
                                   .arg(version)
                                   .arg(SentLog::kSchemaVersion)
                                   .toStdString());
    };
    // This first look takes no write lock, so opening a log that is already current does not wait
    // for a program that is writing.
    const int seen = UserVersion(db, path, wait);
    refuseNewer(seen);
    if (seen == SentLog::kSchemaVersion)
        return;
    // Two programs may both find an old version above. The second waits here for the first to
    // commit, so the version has to be read again before a step is chosen.
    Transaction transaction(db, path, wait);
    // Another program may have brought it up to date meanwhile.
    int version = UserVersion(db, path, wait);
    refuseNewer(version);
    // Version 0 is right only for an empty database. Tables without a version mean the file
    // belongs to something else, and creating the log's tables in it would mix the two.
    if (version == 0) {
        Statement tables(db, path, wait, "SELECT count(*) FROM sqlite_master");
        tables.Step();
        if (tables.Number(0) != 0)
            Fail(path, SQLITE_NOTADB, QStringLiteral("it holds tables but no schema version"), wait);
    }
    // Starts at the index equal to the version found: a log of version 2 skips entries 0 and 1 and
    // begins with the one marked "2 -> 3".
    for (; version < SentLog::kSchemaVersion; ++version)
        Execute(db, path, wait, kMigrations[static_cast<std::size_t>(version)]);
    const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(SentLog::kSchemaVersion);
    Execute(db, path, wait, setVersion.constData());
    transaction.Commit();
}

// The caller owns the returned connection and must close it. Both ways of opening a log wrap it in
// a SentLog straight away, so that a later exception closes it.
sqlite3* OpenDatabase(const QString& path, int flags, std::chrono::milliseconds wait)
{
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message is read
        // first, then it is closed, and only then is the error thrown.
        const QString detail = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close(db);
        Fail(path, code, detail, wait);
    }
    sqlite3_extended_result_codes(db, 1);
    // Makes SQLite retry for up to wait when another program holds a lock, instead of failing at
    // once. The clerk sees the busy message only after that time.
    sqlite3_busy_timeout(db, static_cast<int>(wait.count()));
    return db;
}

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Std(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// Stores the notes in one text column as an array of segments, each with its own array of
// elements. SegmentsFromJson looks the values up by the same key names, so a key renamed here
// alone would read back as empty or 0, also in rows already stored.
QString SegmentsJson(const std::vector<SegmentNote>& segments)
{
    QJsonArray array;
    for (const SegmentNote& segment : segments) {
        QJsonArray elements;
        for (const ElementNote& element : segment.elements)
            elements.append(QJsonObject{{QStringLiteral("position"), element.position},
                                        {QStringLiteral("component"), element.componentPosition},
                                        {QStringLiteral("reference"), Utf8(element.reference)},
                                        {QStringLiteral("code"), Utf8(element.code)},
                                        {QStringLiteral("value"), Utf8(element.badValue)}});
        array.append(QJsonObject{{QStringLiteral("id"), Utf8(segment.segmentId)},
                                 {QStringLiteral("position"), segment.position},
                                 {QStringLiteral("loop"), Utf8(segment.loopId)},
                                 {QStringLiteral("code"), Utf8(segment.code)},
                                 {QStringLiteral("elements"), elements}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Lenient on purpose of display: text that is no JSON array gives an empty list, and a missing key
// gives an empty string or 0. No error is raised for either.
std::vector<SegmentNote> SegmentsFromJson(const QString& json)
{
    std::vector<SegmentNote> segments;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject segment = value.toObject();
        SegmentNote note{Std(segment.value(QStringLiteral("id"))),
                         segment.value(QStringLiteral("position")).toInt(),
                         Std(segment.value(QStringLiteral("loop"))),
                         Std(segment.value(QStringLiteral("code"))),
                         {}};
        for (const QJsonValue& item : segment.value(QStringLiteral("elements")).toArray()) {
            const QJsonObject element = item.toObject();
            note.elements.push_back(
                {element.value(QStringLiteral("position")).toInt(), element.value(QStringLiteral("component")).toInt(),
                 Std(element.value(QStringLiteral("reference"))), Std(element.value(QStringLiteral("code"))),
                 Std(element.value(QStringLiteral("value")))});
        }
        segments.push_back(std::move(note));
    }
    return segments;
}

// Keeps the fields in the order given, since a JSON array is ordered. An empty list is stored as
// "[]", which satisfies the NOT NULL column.
QString FieldsJson(const std::vector<SentField>& fields)
{
    QJsonArray array;
    for (const SentField& field : fields)
        array.append(QJsonObject{{QStringLiteral("name"), field.name},
                                 {QStringLiteral("text"), field.text},
                                 {QStringLiteral("origin"), field.origin}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The counterpart of FieldsJson, with the same key names. Text that does not parse gives no fields
// and raises no error.
std::vector<SentField> FieldsFromJson(const QString& json)
{
    std::vector<SentField> fields;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject field = value.toObject();
        fields.push_back({field.value(QStringLiteral("name")).toString(),
                          field.value(QStringLiteral("text")).toString(),
                          field.value(QStringLiteral("origin")).toString()});
    }
    return fields;
}

// RowOf reads these by position, so a column added, removed or moved here has to change there too.
// The file's bytes are left out, so that listing many rows does not load every file; SentBytes
// fetches them for one row.
constexpr const char* kRowColumns
    = "id, state, pressed_at, partner_id, partner_name, sender_qualifier, sender_id, receiver_qualifier, receiver_id, "
      "group_sender, group_receiver, usage, isa13, gs06, st02, big02, big04, tds01, fields, file_path, sha256";

// Expects a statement that stands on a row and selects kRowColumns first, in that order. It does
// not step the statement, so the caller decides whether one row or many are read.
SentInterchange RowOf(const Statement& row)
{
    SentInterchange sent;
    sent.row = row.Number(0);
    sent.written = row.Text(1) == QLatin1String("written");
    sent.pressedAt = QDateTime::fromString(row.Text(2), Qt::ISODateWithMs);
    sent.partnerId = row.Text(3);
    sent.partnerName = row.Text(4);
    sent.senderQualifier = row.Text(5);
    sent.senderId = row.Text(6);
    sent.receiverQualifier = row.Text(7);
    sent.receiverId = row.Text(8);
    sent.groupSender = row.Text(9);
    sent.groupReceiver = row.Text(10);
    const QString usage = row.Text(11);
    // front() needs a character to return, so an empty column becomes a null QChar.
    sent.usage = usage.isEmpty() ? QChar() : usage.front();
    sent.isa13 = row.Text(12);
    sent.gs06 = row.Text(13);
    sent.st02 = row.Text(14);
    sent.big02 = row.Text(15);
    sent.big04 = row.Text(16);
    sent.tds01 = row.Text(17);
    sent.fields = FieldsFromJson(row.Text(18));
    // The path and the hash are NULL until MarkWritten fills them in, so a reserved row has null
    // strings here.
    sent.filePath = row.Text(19);
    sent.sha256 = row.Text(20);
    return sent;
}

} // namespace

// These words are stored in the status column and must match its CHECK list exactly.
// Acknowledgments also compares against them to turn the text back into the enum, so rewording one
// would break both writing and reading.
QString AckStatusText(AckStatus status)
{
    switch (status) {
    case AckStatus::Accepted:
        return QStringLiteral("accepted");
    case AckStatus::AcceptedWithErrors:
        return QStringLiteral("accepted with errors");
    case AckStatus::PartiallyAccepted:
        return QStringLiteral("partially accepted");
    case AckStatus::Rejected:
        return QStringLiteral("rejected");
    }
    // Reached only by a value outside the four enumerators; it is then reported as the least
    // favourable status.
    return QStringLiteral("rejected");
}

// One hook serves the whole process, whichever log is in use, and a new one replaces the last.
// Passing null switches it off.
void SetLogStepHook(LogStepHook hook)
{
    gStepHook = hook;
}

// Number 42 gives "810-000000042.x12", from the padded ISA13. HighestOutboundNumber parses names
// of this shape, so a change here needs the same change in its pattern and filter.
QString OutboundFileName(const Reservation& reservation)
{
    return QStringLiteral("810-%1.x12").arg(reservation.isa13);
}

// ReserveAcknowledgment builds this name from a stored isa13 to see whether an earlier answer
// reached the outbound folder. Another form of name would make files already there look absent.
QString AcknowledgmentFileName(const Reservation& reservation)
{
    return QStringLiteral("997-%1.x12").arg(reservation.isa13);
}

// Finds the floor for numbering from the names of the files alone, without opening them. An empty
// folder name, a folder that does not exist and one without matching files all give 0.
std::uint32_t HighestOutboundNumber(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("^(?:810|997)-([0-9]{1,9})\\.x12$"));
    std::uint32_t highest = 0;
    if (folder.isEmpty())
        return highest;
    for (const QString& file :
         QDir(folder).entryList({QStringLiteral("810-*.x12"), QStringLiteral("997-*.x12")}, QDir::Files)) {
        // The wildcard filter lets through names such as "810-copy.x12"; the pattern keeps those
        // that hold one to nine digits and nothing else.
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        const QByteArray digits = match.captured(1).toLatin1();
        std::uint32_t number = 0;
        // Nine digits are at most 999999999, which fits in 32 bits, so the conversion cannot
        // overflow. Leading zeros are harmless: "000000042" gives 42.
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (number <= kLastControlNumber)
            highest = std::max(highest, number);
    }
    return highest;
}

// Takes over db: the destructor closes it, so the caller must not.
SentLog::SentLog(QString path, sqlite3* db)
    : path_(std::move(path))
    , db_(db)
{
}

// The connection is taken out of other, leaving it null there, so that only one of the two objects
// closes it. Closing null does nothing in SQLite.
SentLog::SentLog(SentLog&& other) noexcept
    : path_(std::move(other.path_))
    , db_(std::exchange(other.db_, nullptr))
    , wait_(other.wait_)
    , version_(other.version_)
{
}

SentLog& SentLog::operator=(SentLog&& other) noexcept
{
    // Without this test, assigning a log to itself would close the connection it is about to keep.
    if (this != &other) {
        sqlite3_close(db_);
        path_ = std::move(other.path_);
        db_ = std::exchange(other.db_, nullptr);
        wait_ = other.wait_;
        version_ = other.version_;
    }
    return *this;
}

SentLog::~SentLog()
{
    sqlite3_close(db_);
}

// Opens the log for writing, creating the folder and the file when there are none. The order
// matters: the connection must be writable and in WAL mode with full syncing before Migrate makes
// its first change.
SentLog SentLog::Open(const QString& path, std::chrono::milliseconds wait)
{
    if (path.isEmpty())
        throw SentLogError(("The sent log has no place: " + UnknownHomeAdvice("XDG_DATA_HOME")).toStdString());
    const QFileInfo info(path);
    // Remembered before the folder is made, since it decides below whether SQLite may create the
    // file.
    const bool exists = info.exists();
    if (exists && !info.isFile())
        Fail(path, SQLITE_CANTOPEN, QStringLiteral("it is not a file"), wait);
    if (!exists && !QDir().mkpath(info.absolutePath()))
        Fail(path, SQLITE_CANTOPEN, QStringLiteral("its folder cannot be made"), wait);
    // An existing log is opened without SQLITE_OPEN_CREATE: if it goes away
    // meanwhile, that is an error, not a new log.
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    // From here on log owns the connection, so each failure below closes it on the way out.
    SentLog log(path, OpenDatabase(path, flags, wait));
    log.wait_ = wait;
    // SQLite falls back to a read-only connection when it may not write the file and still reports
    // success. Asking here gives the clerk the reason before a number is wanted.
    if (sqlite3_db_readonly(log.db_, "main") == 1)
        Fail(path, SQLITE_READONLY, QStringLiteral("the file is read-only"), wait);
    // Reads the header first, so a file that is no database fails here.
    {
        Statement mode(log.db_, log.path_, wait, "PRAGMA journal_mode = WAL");
        mode.Step();
        if (mode.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            Fail(path, SQLITE_CANTOPEN, QStringLiteral("it cannot be put in write-ahead mode"), wait);
    }
    // FULL syncs each commit in WAL mode too: a number committed is never
    // lost to a power cut and given out again.
    Execute(log.db_, log.path_, wait, "PRAGMA synchronous = FULL");
    Migrate(log.db_, log.path_, wait);
    return log;
}

// Never creates, migrates or switches the mode of a log. No file, or one that is still empty,
// gives nullopt, which lets the caller tell "no log yet" from a log that cannot be read.
std::optional<SentLog> SentLog::OpenToRead(const QString& path, std::chrono::milliseconds wait)
{
    if (path.isEmpty())
        throw SentLogError(("The sent log has no place: " + UnknownHomeAdvice("XDG_DATA_HOME")).toStdString());
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile())
        Fail(path, SQLITE_CANTOPEN, QStringLiteral("it is not a file"), wait);
    SentLog log(path, OpenDatabase(path, SQLITE_OPEN_READONLY, wait));
    log.wait_ = wait;
    const int version = UserVersion(log.db_, log.path_, wait);
    if (version == 0) {
        // Being made by another program this moment: nothing in it yet.
        Statement tables(log.db_, log.path_, wait, "SELECT count(*) FROM sqlite_master");
        tables.Step();
        if (tables.Number(0) == 0)
            return std::nullopt;
    }
    // Kept for the readers, which leave out what this log's schema does not have: acknowledgments
    // and inbound files before version 3, the kind column and answered groups before version 4.
    log.version_ = version;
    // Reading needs only the columns of version 1; the acknowledgments read
    // as none before version 3.
    if (version < 1 || version > kSchemaVersion) {
        if (version > kSchemaVersion)
            throw SentLogError(QStringLiteral("The sent log %1 was made by a newer Kestrane (its schema is version "
                                              "%2, this program knows up to %3). Use that Kestrane to read it.")
                                   .arg(path)
                                   .arg(version)
                                   .arg(kSchemaVersion)
                                   .toStdString());
        Fail(path, SQLITE_NOTADB, QStringLiteral("it holds no schema version"), wait);
    }
    return log;
}

// Chooses the next number for the pair and moves its counter. The caller must hold an open
// Transaction: the read and the write are separate statements, and only its write lock keeps two
// programs from choosing the same number.
std::uint32_t SentLog::TakeNumber(const PartnerProfile& profile)
{
    std::optional<std::uint32_t> pairLast;
    {
        Statement last(db_, path_, wait_,
                       "SELECT last_number FROM control_numbers WHERE sender_qualifier = ?1 AND sender_id = ?2 AND "
                       "receiver_qualifier = ?3 AND receiver_id = ?4 AND group_sender = ?5 AND group_receiver = ?6");
        BindPair(last, profile);
        if (last.Step())
            pairLast = static_cast<std::uint32_t>(last.Number(0));
    }
    // The profile's copy, read now, is kept with the pair's last number: one
    // above the log's means a log deleted or restored from an old backup.
    std::uint32_t base = std::max(pairLast.value_or(0), ReadLastControlNumber(profile).value_or(0));
    // The outbound files count only for a pair the log has not seen: after
    // the wrap to 1 the old high numbers' files are still there.
    if (!pairLast)
        base = std::max(base, HighestOutboundNumber(OutboundFolder(profile)));
    // After 999999999 the numbers start again at 1, because 0 is no control number and the table's
    // CHECK refuses it.
    std::uint32_t next = base >= kLastControlNumber ? 1 : base + 1;
    // Raises the number to the profile's first one. With a base of 41 and a first number of 1000,
    // 42 becomes 1000; with a base of 1000 the next is 1001 and stays. A wrap to 1 is raised to
    // 1000 as well.
    if (next < profile.firstControlNumber && profile.firstControlNumber != base)
        next = profile.firstControlNumber;

    // Inserts the pair's counter the first time and overwrites it later. The value is replaced and
    // not increased, since after the wrap it has to go down.
    Statement counter(db_, path_, wait_,
                      "INSERT INTO control_numbers (sender_qualifier, sender_id, receiver_qualifier, receiver_id, "
                      "group_sender, group_receiver, last_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                      "ON CONFLICT DO UPDATE SET last_number = excluded.last_number");
    BindPair(counter, profile).Bind(7, static_cast<std::int64_t>(next));
    counter.Step();
    Reached(LogStep::CounterMoved);
    return next;
}

// Shared by invoices and 997s, which therefore draw from the same counter. The caller must have
// begun the transaction, so that the moved counter and the new row are committed together or not
// at all.
Reservation SentLog::ReserveRow(const PartnerProfile& profile, const InvoiceFacts& facts, const char* kind)
{
    Reservation reservation;
    reservation.controlNumber = TakeNumber(profile);
    // ISA13 has a fixed width of nine digits and GS06 has no padding: number 42 gives "000000042"
    // and "42". FindSent looks up the unpadded form.
    reservation.isa13 = QStringLiteral("%1").arg(reservation.controlNumber, 9, 10, QLatin1Char('0'));
    reservation.gs06 = QString::number(reservation.controlNumber);
    reservation.st02 = QStringLiteral("0001");
    Statement row(db_, path_, wait_,
                  "INSERT INTO interchanges (state, pressed_at, partner_id, partner_name, sender_qualifier, "
                  "sender_id, receiver_qualifier, receiver_id, group_sender, group_receiver, usage, isa13, gs06, "
                  "st02, big02, big04, tds01, fields, kind) VALUES ('reserved', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                  "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    row.Bind(1, facts.pressedAt.toString(Qt::ISODateWithMs))
        .Bind(2, profile.id)
        .Bind(3, profile.name)
        .Bind(4, profile.senderQualifier)
        .Bind(5, profile.senderId)
        .Bind(6, profile.receiverQualifier)
        .Bind(7, profile.receiverId)
        .Bind(8, profile.groupSender)
        .Bind(9, profile.groupReceiver)
        .Bind(10, QString(profile.usage))
        .Bind(11, reservation.isa13)
        .Bind(12, reservation.gs06)
        .Bind(13, reservation.st02)
        .Bind(14, facts.big02)
        .Bind(15, facts.big04)
        .Bind(16, facts.tds01)
        .Bind(17, FieldsJson(facts.fields))
        .Bind(18, QString::fromLatin1(kind));
    row.Step();
    // The id of the last insert on this connection. It has to be read before another insert into a
    // rowid table, and it is what MarkWritten later needs to find the row.
    reservation.row = sqlite3_last_insert_rowid(db_);
    Reached(LogStep::RowReserved);
    return reservation;
}

void SentLog::KeepProfileCopy(const PartnerProfile& profile, std::uint32_t number)
{
    // Inside the transaction: the write lock keeps two programs from writing
    // the profile at once, and a copy that cannot be written takes no number.
    // A copy written but not committed only raises the floor: a gap.
    if (!QFileInfo::exists(PartnerProfilePath(profile.id)))
        throw PartnerProfileError(PartnerProfilePath(profile.id),
                                  {{QString(), QStringLiteral("The profile no longer exists. Add the partner again "
                                                              "before sending.")}});
    // When this throws, the caller's transaction is not committed, so the counter and the reserved
    // row are undone.
    WriteLastControlNumber(profile, number);
    Reached(LogStep::ProfileCopyWritten);
}

// Returns only after the number is committed, so the caller can put it into a file knowing that it
// will not be given out again. If that file is never written, the row stays 'reserved' and the
// number is a gap.
Reservation SentLog::Reserve(const PartnerProfile& profile, const InvoiceFacts& facts)
{
    Transaction transaction(db_, path_, wait_);
    Reached(LogStep::TransactionBegun);
    // Writes the counter and the row first and the profile last: the ini file cannot be rolled
    // back, so it is touched only when the database work has gone through.
    const Reservation reservation = ReserveRow(profile, facts, "810");
    KeepProfileCopy(profile, reservation.controlNumber);
    transaction.Commit();
    Reached(LogStep::Committed);
    return reservation;
}

namespace {

Statement& BindGroup(Statement& statement, const AnsweredGroup& group)
{
    // Binds ?1 to ?4 and returns the statement, so that ReserveAcknowledgment can add ?5. The
    // sender here is the partner who sent the group, not the sender of the 997.
    return statement.Bind(1, group.senderQualifier)
        .Bind(2, group.senderId)
        .Bind(3, group.groupSender)
        .Bind(4, group.gs06);
}

} // namespace

// Returns nullopt when the group has been answered already; no number is then taken. The check and
// the new claim share one write lock, so two programs reading the same purchase order cannot both
// reserve an answer.
std::optional<Reservation> SentLog::ReserveAcknowledgment(const PartnerProfile& profile, const AnsweredGroup& group,
                                                          const QDateTime& at)
{
    Transaction transaction(db_, path_, wait_);
    Reached(LogStep::TransactionBegun);
    {
        // The inner block finalizes this query before the inserts and the commit that follow.
        Statement answered(db_, path_, wait_,
                           "SELECT i.state, i.isa13 FROM answered_groups a JOIN interchanges i ON i.id = "
                           "a.interchange_id WHERE a.sender_qualifier = ?1 AND a.sender_id = ?2 AND "
                           "a.group_sender = ?3 AND a.gs06 = ?4");
        BindGroup(answered, group);
        if (answered.Step()) {
            // As with an invoice: a reserved row was sent when its file is
            // there. Without it the buyer got nothing and waits for a 997.
            Reservation claimed;
            // Only isa13 is filled in, because the file name depends on nothing else.
            claimed.isa13 = answered.Text(1);
            const QString outbound = OutboundFolder(profile);
            if (answered.Text(0) == QLatin1String("written")
                || (!outbound.isEmpty() && QFileInfo::exists(QDir(outbound).filePath(AcknowledgmentFileName(claimed)))))
                return std::nullopt; // the destructor rolls back
        }
    }
    // A 997 has no invoice number, order number or total, so those facts keep their defaults and
    // are stored as empty text.
    InvoiceFacts facts;
    facts.pressedAt = at;
    const Reservation reservation = ReserveRow(profile, facts, "997");
    // A claim left without its file passes to the new row; its number is never given again.
    Statement keep(db_, path_, wait_,
                   "INSERT INTO answered_groups (sender_qualifier, sender_id, group_sender, gs06, interchange_id) "
                   "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO UPDATE SET interchange_id = excluded.interchange_id");
    // The four group ids are the table's key. A second claim for the same group therefore moves
    // the existing entry to the new row instead of adding one.
    BindGroup(keep, group).Bind(5, reservation.row);
    keep.Step();
    KeepProfileCopy(profile, reservation.controlNumber);
    transaction.Commit();
    Reached(LogStep::Committed);
    return reservation;
}

// Gives up the claim on a group whose 997 was not written, so that a later ReserveAcknowledgment
// starts afresh. The interchange row and its number stay. A row already written keeps its claim,
// and an unknown row changes nothing; neither is an error.
void SentLog::ReleaseAcknowledgment(std::int64_t row)
{
    Statement release(db_, path_, wait_,
                      "DELETE FROM answered_groups WHERE interchange_id = ?1 AND interchange_id IN (SELECT id FROM "
                      "interchanges WHERE state = 'reserved')");
    release.Bind(1, row);
    release.Step();
}

// Holds a lock file beside the log for work that spans more than one transaction. The lock lasts
// as long as the returned object, so the caller must keep it until the work is finished.
std::unique_ptr<QLockFile> SentLog::LockAnswering() const
{
    auto lock = std::make_unique<QLockFile>(path_ + QStringLiteral(".answering.lock"));
    // A holder that is alive holds it however long it takes; one that ended
    // leaves a lock QLockFile sees is stale (its process is gone).
    lock->setStaleLockTime(std::chrono::milliseconds::zero());
    // Waits as long as the database calls do. When the time runs out, the clerk gets the same "in
    // use by another program" message.
    if (lock->tryLock(wait_))
        return lock;
    // Fail does not return, so no case runs into the next and the function needs no return after
    // the switch.
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        Fail(path_, SQLITE_BUSY, QString(), wait_);
    case QLockFile::PermissionError:
        Fail(path_, SQLITE_READONLY, QStringLiteral("no lock file can be made beside it"), wait_);
    default:
        Fail(path_, SQLITE_ERROR, QStringLiteral("its lock file %1 cannot be used").arg(lock->fileName()), wait_);
    }
}

// Gives the row that holds the claim on the group, whether it is 'reserved' or 'written'; the
// caller has to look at written to tell them apart.
std::optional<SentInterchange> SentLog::AnsweringAcknowledgment(const AnsweredGroup& group) const
{
    if (version_ < 4)
        return std::nullopt;
    const QByteArray sql = QByteArray("SELECT ") + kRowColumns
                           + " FROM interchanges WHERE id = (SELECT interchange_id FROM answered_groups WHERE "
                             "sender_qualifier = ?1 AND sender_id = ?2 AND group_sender = ?3 AND gs06 = ?4)";
    Statement rows(db_, path_, wait_, sql.constData());
    BindGroup(rows, group);
    if (!rows.Step())
        return std::nullopt;
    return RowOf(rows);
}

// Moves a row from 'reserved' to 'written'. As a single UPDATE it commits by itself, so the state
// never changes without the path, the hash and the bytes.
void SentLog::MarkWritten(std::int64_t row, const QString& filePath, const QByteArray& bytes)
{
    Statement mark(db_, path_, wait_,
                   "UPDATE interchanges SET state = 'written', written_at = ?1, file_path = ?2, sha256 = ?3, "
                   "bytes = ?4 WHERE id = ?5 AND state = 'reserved'");
    mark.Bind(1, QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
        .Bind(2, filePath)
        .Bind(3, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))
        .BindBlob(4, bytes)
        .Bind(5, row);
    mark.Step();
    // The condition on the state lets a row be marked once. A second call, or an unknown row,
    // changes 0 rows and throws, so the stored bytes are not replaced.
    if (sqlite3_changes(db_) != 1)
        throw SentLogError(QStringLiteral("The sent log %1 holds no reserved interchange %2 to mark as written; "
                                          "the file %3 was written but is not recorded.")
                               .arg(path_)
                               .arg(row)
                               .arg(filePath)
                               .toStdString());
    Reached(LogStep::RowMarkedWritten);
}

// Lists the invoices oldest first, reserved ones included. Without a partnerId those of all
// partners are returned.
std::vector<SentInterchange> SentLog::Interchanges(const std::optional<QString>& partnerId) const
{
    // The invoices; a log from before version 4 holds nothing else.
    const QByteArray sql = QByteArray("SELECT ") + kRowColumns + " FROM interchanges WHERE "
                           + (version_ >= 4 ? "kind = '810'" : "1") + (partnerId ? " AND partner_id = ?1" : "")
                           + " ORDER BY id";
    Statement rows(db_, path_, wait_, sql.constData());
    if (partnerId)
        rows.Bind(1, *partnerId);
    std::vector<SentInterchange> sent;
    while (rows.Step())
        sent.push_back(RowOf(rows));
    return sent;
}

// Counts only 997s whose file was recorded; a reserved one does not count. A log from before
// version 4 cannot hold any, and its table has no kind column to ask for.
std::int64_t SentLog::AcknowledgmentsWritten(const std::optional<QString>& partnerId) const
{
    if (version_ < 4)
        return 0;
    const QByteArray sql = QByteArray("SELECT count(*) FROM interchanges WHERE kind = '997' AND state = 'written'")
                           + (partnerId ? " AND partner_id = ?1" : "");
    Statement count(db_, path_, wait_, sql.constData());
    if (partnerId)
        count.Bind(1, *partnerId);
    count.Step();
    return count.Number(0);
}

// Looks by the receiver's ids and not by the partner's profile id, so an invoice is found even if
// the profile was renamed. A number used more than once gives the newest row, which may still be
// only reserved.
std::optional<SentInterchange> SentLog::FindInvoice(const PartnerProfile& profile, const QString& big02) const
{
    const QByteArray sql
        = QByteArray("SELECT ") + kRowColumns
          + " FROM interchanges WHERE receiver_qualifier = ?1 AND receiver_id = ?2 AND group_receiver = ?3 AND "
            "big02 = ?4"
          + (version_ >= 4 ? " AND kind = '810'" : "") + " ORDER BY id DESC LIMIT 1";
    Statement rows(db_, path_, wait_, sql.constData());
    rows.Bind(1, profile.receiverQualifier).Bind(2, profile.receiverId).Bind(3, profile.groupReceiver).Bind(4, big02);
    if (!rows.Step())
        return std::nullopt;
    return RowOf(rows);
}

// An unknown row and a row that is only reserved, whose bytes are NULL, both give an empty array.
QByteArray SentLog::SentBytes(std::int64_t row) const
{
    Statement bytes(db_, path_, wait_, "SELECT bytes FROM interchanges WHERE id = ?1");
    bytes.Bind(1, row);
    return bytes.Step() ? bytes.Blob(0) : QByteArray();
}

// Finds the invoice that an acknowledgment refers to. The partner's ids are matched with the
// receiver columns and ours with the sender columns, since the row was stored from the sending
// side.
std::optional<SentInterchange> SentLog::FindSent(const QString& ourQualifier, const QString& ourId,
                                                 const QString& theirQualifier, const QString& theirId,
                                                 const std::optional<std::pair<QString, QString>>& groupCodes,
                                                 std::uint32_t controlNumber) const
{
    // Numbers come round again after 999999999, so the same gs06 can occur twice for a pair; the
    // highest id is the latest use. Without group codes the search covers the pair's groups
    // together, though they count separately.
    const QByteArray sql = QByteArray("SELECT ") + kRowColumns
                           + " FROM interchanges WHERE receiver_qualifier = ?1 AND receiver_id = ?2 AND "
                             "sender_qualifier = ?3 AND sender_id = ?4 AND gs06 = ?5"
                           + (groupCodes ? " AND group_sender = ?6 AND group_receiver = ?7" : "")
                           + (version_ >= 4 ? " AND kind = '810'" : "") + " ORDER BY id DESC LIMIT 1";
    Statement rows(db_, path_, wait_, sql.constData());
    rows.Bind(1, theirQualifier)
        .Bind(2, theirId)
        .Bind(3, ourQualifier)
        .Bind(4, ourId)
        .Bind(5, QString::number(controlNumber));
    if (groupCodes)
        rows.Bind(6, groupCodes->first).Bind(7, groupCodes->second);
    if (!rows.Step())
        return std::nullopt;
    return RowOf(rows);
}

// Records a file and its answers together, or neither. False means that a file with the same hash
// was recorded before, under whatever path, and nothing was added.
bool SentLog::RecordInbound(const InboundFileRecord& file, const std::vector<AcknowledgmentRecord>& records)
{
    Transaction transaction(db_, path_, wait_);
    {
        Statement seen(db_, path_, wait_,
                       "INSERT INTO inbound_files (sha256, path, read_at, outcome) VALUES (?1, ?2, ?3, ?4) "
                       "ON CONFLICT DO NOTHING");
        seen.Bind(1, file.sha256)
            .Bind(2, file.path)
            .Bind(3, file.readAt.toString(Qt::ISODateWithMs))
            .Bind(4, file.outcome);
        seen.Step();
        // The conflict clause makes a known hash a silent no-op, so the count of changed rows
        // tells a new file from a repeated one. Testing by insert leaves no gap between looking
        // and recording.
        if (sqlite3_changes(db_) != 1)
            return false; // the destructor rolls back
    }
    for (const AcknowledgmentRecord& record : records) {
        Statement row(db_, path_, wait_,
                      "INSERT INTO acknowledgments (interchange_id, kind, st02, status, codes, reasons, segments, "
                      "received_at, file_sha256) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        row.Bind(1, record.interchangeRow)
            .Bind(2, record.kind)
            .Bind(3, record.st02)
            .Bind(4, AckStatusText(record.status))
            .Bind(5, record.codes)
            .Bind(6, record.reasons)
            .Bind(7, SegmentsJson(record.segments))
            .Bind(8, record.receivedAt.toString(Qt::ISODateWithMs))
            .Bind(9, file.sha256);
        row.Step();
    }
    transaction.Commit();
    return true;
}

// Looks up by content hash, so a file that was moved or renamed is still recognised. The path
// returned is the one it had when it was first recorded.
std::optional<InboundFileRecord> SentLog::InboundFile(const QString& sha256) const
{
    if (version_ < 3)
        return std::nullopt;
    Statement file(db_, path_, wait_, "SELECT sha256, path, read_at, outcome FROM inbound_files WHERE sha256 = ?1");
    file.Bind(1, sha256);
    if (!file.Step())
        return std::nullopt;
    return InboundFileRecord{file.Text(0), file.Text(1), QDateTime::fromString(file.Text(2), Qt::ISODateWithMs),
                             file.Text(3)};
}

// Returns the answers in the order they were recorded, for one interchange or, without a row, for
// all. A TA1 and a 997 for the same interchange are separate records.
std::vector<AcknowledgmentRecord> SentLog::Acknowledgments(const std::optional<std::int64_t>& row) const
{
    std::vector<AcknowledgmentRecord> records;
    if (version_ < 3)
        return records;
    const QByteArray sql = QByteArray("SELECT interchange_id, kind, st02, status, codes, reasons, segments, "
                                      "received_at, file_sha256 FROM acknowledgments")
                           + (row ? " WHERE interchange_id = ?1" : "") + " ORDER BY id";
    Statement rows(db_, path_, wait_, sql.constData());
    if (row)
        rows.Bind(1, *row);
    while (rows.Step()) {
        AcknowledgmentRecord record;
        record.interchangeRow = rows.Number(0);
        record.kind = rows.Text(1);
        record.st02 = rows.Text(2);
        const QString status = rows.Text(3);
        // Turns the stored words back into the enum by comparing them with AckStatusText, so the
        // wording lives in one function. Text that matches none leaves the record's initial
        // status.
        for (const AckStatus s :
             {AckStatus::Accepted, AckStatus::AcceptedWithErrors, AckStatus::PartiallyAccepted, AckStatus::Rejected})
            if (status == AckStatusText(s))
                record.status = s;
        record.codes = rows.Text(4);
        record.reasons = rows.Text(5);
        record.segments = SegmentsFromJson(rows.Text(6));
        record.receivedAt = QDateTime::fromString(rows.Text(7), Qt::ISODateWithMs);
        record.fileSha256 = rows.Text(8);
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace kestrane::partner
