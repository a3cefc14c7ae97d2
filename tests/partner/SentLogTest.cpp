// The sent log: control numbers that increase across runs, stay unique
// between two programs taking at once, leave a gap but never a repeat after a
// crash at any step, and a log that cannot serve refused in the clerk's words.
#include "partner/SentLog.h"
#include "partner/Folders.h"
#include "partner/PartnerProfile.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/partner/Processes.h"
#include "tests/support/AsOrdinaryUser.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

// Drives SentLog against a real SQLite file and real profiles and checks the control numbers, rows
// and errors that come back. Profile, Facts and Take build the usual input, and most tests call
// the log directly in this process. Tests of concurrent use spawn the taker program behind a gate,
// a pipe whose closing lets it start. Crash tests fork a child that leaves at the step named by
// gCrashAt, after which the parent opens the log and looks at what was kept. A number's sources
// are the log, the profile's copy and the names in the outbound folder, so tests remove or change
// these one at a time.
extern char** environ;

namespace {

using namespace kestrane::partner;
using kestrane::testing::Child;
using kestrane::testing::kGoodProfile;
using kestrane::testing::WaitForAll;
using kestrane::testing::WriteProfileText;

// How long a log opened with it waits for a lock held by another. The test of a locked log expects
// "waited 0.2 seconds" in the message, so the two must change together.
constexpr std::chrono::milliseconds kShortWait{200};

// Writes the good profile, with one piece of its text replaced if asked, and reads it back as the
// program would. A piece that does not occur in the text changes nothing and raises no error. Each
// call writes the file anew, so a last number that Reserve had copied into it is gone.
PartnerProfile Profile(const QString& id = QStringLiteral("acme"), const QByteArray& change = {},
                       const QByteArray& to = {})
{
    QByteArray text = kGoodProfile;
    if (!change.isEmpty())
        text.replace(change, to);
    WriteProfileText(id, text);
    return ReadPartnerProfile(id);
}

// The time is fixed and not the current one, so a row read back can be compared with a second call
// of this function.
InvoiceFacts Facts(const QString& invoice = QStringLiteral("INV-42"))
{
    InvoiceFacts facts;
    facts.pressedAt = QDateTime(QDate(2026, 12, 20), QTime(14, 5), Qt::UTC);
    facts.big02 = invoice;
    facts.big04 = QStringLiteral("PO-7");
    facts.tds01 = QStringLiteral("123456");
    facts.fields = {{QStringLiteral("txtInvoiceNo"), invoice, QStringLiteral("typed")},
                    {QStringLiteral("txtQty_0"), QStringLiteral("3"), QStringLiteral("PO102")}};
    return facts;
}

// Opens the log, takes one number, marks it written and closes the log on return, so each call
// acts like a run of the program. The recorded path is not created, so it adds nothing to the
// outbound folder.
std::uint32_t Take(const PartnerProfile& profile, const QString& invoice = QStringLiteral("INV-42"))
{
    SentLog log = SentLog::Open();
    const Reservation taken = log.Reserve(profile, Facts(invoice));
    log.MarkWritten(taken.row, QStringLiteral("/out/810-%1.x12").arg(taken.isa13), taken.isa13.toLatin1());
    return taken.controlNumber;
}

// SQLite keeps recent changes in the -wal file and its index in -shm. Both go with the database,
// as a leftover -wal could be applied to a file put in its place. A name that does not exist is
// passed over.
void RemoveLog()
{
    for (const char* end : {"", "-wal", "-shm"})
        QFile::remove(DefaultDatabasePath() + QLatin1String(end));
}

// Makes an empty file along with its missing folders, and empties one that is already there. A
// failed ASSERT leaves only this function, not the test that called it.
void Touch(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Returns the text of the SentLogError that attempt throws. If nothing is thrown, the test is
// marked as failed and the empty result also fails the caller's search for words. Exceptions of
// another type pass through to the caller.
template <typename F> std::string ErrorOf(F&& attempt)
{
    try {
        attempt();
    } catch (const SentLogError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no SentLogError";
    return {};
}

// Adds nothing to the folders; the fixtures with parameters derive from it so that they share the
// same start.
class SentLogTest : public kestrane::testing::PartnerFolders { };

TEST_F(SentLogTest, NumbersIncreaseAcrossRunsAndTheProfileKeepsACopy)
{
    const PartnerProfile profile = Profile();
    SentLog first = SentLog::Open();
    const Reservation one = first.Reserve(profile, Facts());
    EXPECT_EQ(one.controlNumber, 1u);
    EXPECT_EQ(one.isa13, QStringLiteral("000000001"));
    EXPECT_EQ(one.gs06, QStringLiteral("1"));
    EXPECT_EQ(one.st02, QStringLiteral("0001"));
    // The new log is opened before the assignment lets go of the old connection, so for a moment
    // both are open.
    first = SentLog::Open(); // the first connection closed, as at the end of a run
    const Reservation two = first.Reserve(profile, Facts());
    EXPECT_EQ(two.controlNumber, 2u);
    EXPECT_EQ(two.isa13, QStringLiteral("000000002"));
    EXPECT_EQ(ReadPartnerProfile(profile.id).lastControlNumber, 2u);
    // This profile was read before the first number was taken and carries no copy itself, yet the
    // count goes on at 3.
    EXPECT_EQ(Take(profile), 3u);
}

TEST_F(SentLogTest, OneCounterPerSenderAndReceiverNotPerProfile)
{
    const PartnerProfile acme = Profile();
    // Only the id differs, so sender, receiver and group codes are the same as acme's, and both
    // profiles draw on one counter.
    const PartnerProfile again = Profile(QStringLiteral("acme-again"));
    // A different group receiver alone is enough for a separate counter, which starts at 1 again.
    const PartnerProfile other = Profile(QStringLiteral("acme-stores"), "ReceiverCode=ACMEAP", "ReceiverCode=ACMEST");
    EXPECT_EQ(Take(acme), 1u);
    EXPECT_EQ(Take(again), 2u); // the same partner added again under another id
    EXPECT_EQ(Take(other), 1u);
    EXPECT_EQ(Take(acme), 3u);
}

TEST_F(SentLogTest, FirstControlNumberIsTheLowestUsed)
{
    const PartnerProfile acme = Profile();
    EXPECT_EQ(Take(acme), 1u);
    // The pair's last number is 1, so the next would be 2; the new lower bound of 500 is higher
    // and wins. After that the counter moves on by one as usual.
    const PartnerProfile moved = Profile(QStringLiteral("acme"), "FirstControlNumber=1", "FirstControlNumber=500");
    EXPECT_EQ(Take(moved), 500u);
    EXPECT_EQ(Take(moved), 501u);
}

TEST_F(SentLogTest, NumbersWrapAfter999999999To1)
{
    // The replacement adds a second key, so the new log starts after a copy of 999999998 and
    // reaches the largest nine-digit number with its first reservation.
    const PartnerProfile profile
        = Profile(QStringLiteral("acme"), "FirstControlNumber=1", "FirstControlNumber=1\nLastControlNumber=999999998");
    SentLog log = SentLog::Open();
    EXPECT_EQ(log.Reserve(profile, Facts()).isa13, QStringLiteral("999999999"));
    const Reservation wrapped = log.Reserve(profile, Facts());
    EXPECT_EQ(wrapped.isa13, QStringLiteral("000000001"));
    EXPECT_EQ(wrapped.gs06, QStringLiteral("1"));
    // The copy in the profile and the files in the outbound folder (still
    // holding the high numbers) do not pull it back up.
    Touch(OutboundFolder(profile) + QStringLiteral("/810-999999999.x12"));
    // The log's own last number is 1, so 2 follows. Taking the highest of all sources here would
    // give 999999999 and undo the wrap.
    EXPECT_EQ(log.Reserve(ReadPartnerProfile(profile.id), Facts()).controlNumber, 2u);
}

// One state of the profile and the outbound folder at the time a log is first made. Both numbers
// for the profile are text because they are pasted into it as they stand.
struct NewLogCase {
    const char* name;
    const char* lastInProfile; // nullptr: none
    std::vector<const char*> files;
    const char* first;
    std::uint32_t expected;
    // Googletest finds this by argument lookup and prints the case's name, where it would
    // otherwise print the bytes of the struct.
    friend void PrintTo(const NewLogCase& c, std::ostream* out) { *out << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in the Test base class a
// second time, next to the one from the folders.
class NewLogTest : public SentLogTest, public ::testing::WithParamInterface<NewLogCase> { };

// The expected number is the larger of FirstControlNumber and one more than the highest number
// found in the copy or the files. With a copy of 20, a file numbered 12 and a first number of 1,
// that is 21; with a copy of 5, the same file and a first number of 100, it is 100.
TEST_P(NewLogTest, StartsAboveTheOutboundFilesAndTheProfilesCopy)
{
    const NewLogCase& c = GetParam();
    QByteArray keys = QByteArray("FirstControlNumber=") + c.first;
    if (c.lastInProfile)
        keys += QByteArray("\nLastControlNumber=") + c.lastInProfile;
    const PartnerProfile profile = Profile(QStringLiteral("acme"), "FirstControlNumber=1", keys);
    // The files have to be there before Take, which makes the log and takes its first number.
    for (const char* file : c.files)
        Touch(OutboundFolder(profile) + QLatin1Char('/') + QLatin1String(file));
    EXPECT_EQ(Take(profile), c.expected);
}

// In OutboundFiles only 3 and 12 count, which gives 13. The others have no number, another ending,
// another prefix or ten digits instead of nine. Their numbers are all higher than 12, so counting
// one by mistake would change the result.
const NewLogCase kNewLogs[] = {
    {"Empty", nullptr, {}, "1", 1},
    {"ProfileCopy", "7", {}, "1", 8},
    {"OutboundFiles",
     nullptr,
     {"810-000000003.x12", "810-000000012.x12", "810-abc.x12", "810-000000099.txt", "811-000000098.x12",
      "810-0000000097.x12"},
     "1",
     13},
    {"BothTheHigher", "20", {"810-000000012.x12"}, "1", 21},
    {"FilesHigherThanCopy", "5", {"810-000000012.x12"}, "1", 13},
    {"FirstAboveBoth", "5", {"810-000000012.x12"}, "100", 100},
    // The 997s answering orders take numbers of the same counter.
    {"AcknowledgmentFiles", nullptr, {"810-000000012.x12", "997-000000015.x12", "998-000000099.x12"}, "1", 16},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, NewLogTest, ::testing::ValuesIn(kNewLogs),
                         [](const auto& info) { return std::string(info.param.name); });

// Loses the log three times, with a different source left each time: first both the files and the
// copy, then the copy alone, then a file alone.
TEST_F(SentLogTest, ADeletedLogStartsAboveWhatWasSent)
{
    const PartnerProfile profile = Profile();
    // Take only records a path, so the file is made here under the same nine-digit name, such as
    // 810-000000001.x12 for 1.
    for (int i = 0; i < 3; ++i)
        Touch(OutboundFolder(profile) + QStringLiteral("/810-%1.x12").arg(Take(profile), 9, 10, QLatin1Char('0')));
    RemoveLog();
    // The files and the profile's copy both say 3, and the profile is read again to pick up that
    // copy.
    EXPECT_EQ(Take(ReadPartnerProfile(profile.id)), 4u);
    // Neither the files nor the copy alone are needed.
    RemoveLog();
    // With the folder gone, only the copy of 4 from the last Take remains, and 5 follows.
    QDir(OutboundFolder(profile)).removeRecursively();
    EXPECT_EQ(Take(ReadPartnerProfile(profile.id)), 5u);
    RemoveLog();
    // The file's number, 9, lies well above what was taken so far, so the 10 below can only come
    // from this name.
    Touch(OutboundFolder(profile) + QStringLiteral("/810-000000009.x12"));
    WriteProfileText(profile.id, kGoodProfile); // the copy lost with a restored profile
    EXPECT_EQ(Take(ReadPartnerProfile(profile.id)), 10u);
}

// The restored log says 1 and the profile's copy says 3, so 4 must follow. The profile passed in
// was read before any number was taken, so the 3 comes from the file as it stands at the time of
// the reservation.
TEST_F(SentLogTest, ALogRestoredFromAnOldBackupGoesOnAboveTheProfilesCopy)
{
    const PartnerProfile profile = Profile();
    EXPECT_EQ(Take(profile), 1u);
    const QString backup = DataFolder() + QStringLiteral("/backup.sqlite");
    // When its last connection closes, SQLite moves the -wal content into the database, so this
    // one file is the complete log.
    ASSERT_TRUE(QFile::copy(DefaultDatabasePath(), backup)); // no connection is open
    EXPECT_EQ(Take(profile), 2u);
    EXPECT_EQ(Take(profile), 3u);
    // QFile::rename does not replace an existing file, so the current log has to go first.
    RemoveLog();
    ASSERT_TRUE(QFile::rename(backup, DefaultDatabasePath()));
    EXPECT_EQ(Take(profile), 4u);
}

// Looks at the row twice, after the reservation and after the marking. Several fields are joined
// in one comparison, so a failure there may come from any of them.
TEST_F(SentLogTest, TheRowHoldsWhatWasSent)
{
    const PartnerProfile profile = Profile();
    SentLog log = SentLog::Open();
    const Reservation taken = log.Reserve(profile, Facts());
    {
        // A reserved row is already listed, but with no path; a crash between the two steps leaves
        // it in this state.
        const std::vector<SentInterchange> rows = log.Interchanges();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].written);
        EXPECT_TRUE(rows[0].filePath.isEmpty());
    }
    const QByteArray bytes = "ISA*00*          *00*          *ZZ*SUPPLIER01     ~";
    log.MarkWritten(taken.row, QStringLiteral("/out/810-000000001.x12"), bytes);
    const std::vector<SentInterchange> rows = log.Interchanges();
    ASSERT_EQ(rows.size(), 1u);
    const SentInterchange& row = rows[0];
    EXPECT_TRUE(row.written);
    EXPECT_EQ(row.pressedAt, Facts().pressedAt);
    EXPECT_EQ(row.partnerId, QStringLiteral("acme"));
    EXPECT_EQ(row.partnerName, QStringLiteral("ACME Retail Corp."));
    EXPECT_EQ(row.senderQualifier + row.senderId + row.receiverQualifier + row.receiverId,
              QStringLiteral("ZZSUPPLIER0101123456789"));
    EXPECT_EQ(row.groupSender + QLatin1Char('/') + row.groupReceiver, QStringLiteral("SUPPLIER01/ACMEAP"));
    EXPECT_EQ(row.usage, QLatin1Char('T'));
    // These are 000000001, 1 and 0001 joined: the same number in the three forms used by ISA13,
    // GS06 and ST02.
    EXPECT_EQ(row.isa13 + row.gs06 + row.st02, QStringLiteral("00000000110001"));
    EXPECT_EQ(row.big02 + row.big04 + row.tds01, QStringLiteral("INV-42PO-7123456"));
    EXPECT_EQ(row.filePath, QStringLiteral("/out/810-000000001.x12"));
    // The digest is worked out here from the same bytes, and toHex writes lower-case letters, so
    // the log has to do so too.
    EXPECT_EQ(row.sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(log.SentBytes(row.row), bytes);
    ASSERT_EQ(row.fields.size(), 2u);
    EXPECT_EQ(row.fields[1].name + row.fields[1].text + row.fields[1].origin, QStringLiteral("txtQty_03PO102"));
    // A row is marked once.
    EXPECT_NE(ErrorOf([&] { log.MarkWritten(taken.row, QStringLiteral("/out/x"), bytes); }).find("no reserved"),
              std::string::npos);
}

// FindInvoice goes by sender and receiver, so a second profile for the same partner finds what the
// first one sent. Interchanges filters by the profile's id, so for that second profile it lists
// nothing.
TEST_F(SentLogTest, AnInvoiceNumberIsFoundForTheReceiverItWasSentTo)
{
    const PartnerProfile acme = Profile();
    const PartnerProfile again = Profile(QStringLiteral("acme-again"));
    const PartnerProfile other = Profile(QStringLiteral("acme-stores"), "ReceiverCode=ACMEAP", "ReceiverCode=ACMEST");
    Take(acme, QStringLiteral("INV-41"));
    Take(acme, QStringLiteral("INV-42"));
    // INV-42 is sent twice, as numbers 2 and 3, and the search has to return the later one.
    Take(acme, QStringLiteral("INV-42"));
    SentLog log = SentLog::Open();
    const std::optional<SentInterchange> found = log.FindInvoice(again, QStringLiteral("INV-42"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->isa13, QStringLiteral("000000003")); // the latest
    EXPECT_FALSE(log.FindInvoice(acme, QStringLiteral("INV-43")).has_value());
    EXPECT_FALSE(log.FindInvoice(other, QStringLiteral("INV-42")).has_value());
    EXPECT_EQ(log.Interchanges(QStringLiteral("acme")).size(), 3u);
    EXPECT_EQ(log.Interchanges(QStringLiteral("acme-again")).size(), 0u);
}

// Starts a program with gate as its standard input and a pipe as its standard output. Standard
// error is left alone, so its messages appear among the test's own. The caller has to pass the
// result to WaitForAll, which closes the pipe and reaps the process.
Child Spawn(const std::vector<std::string>& arguments, int gate)
{
    int out[2];
    // Close-on-exec keeps these ends out of other programs the test starts. The copy made by dup2
    // in the child does not have the flag, so standard output stays open there.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, gate, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer. The entries before it point
    // into the strings of arguments, which outlive the call.
    argv.push_back(nullptr);
    Child child;
    // No search in PATH is made, so the first argument must be the path of the program.
    EXPECT_EQ(::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    child.output = out[0];
    return child;
}

TEST_F(SentLogTest, TwoProgramsTakingAtOnceNeverShareANumber)
{
    // The taker reads the profile "acme" itself, so only the file is needed and the result is
    // dropped.
    Profile();
    SentLog::Open(); // made before, so that both find it
    int gate[2];
    // Close-on-exec: a child holding the write end would wait for itself.
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    // Both programs share one read end and block on it until the last write end is closed, so
    // neither takes a number before the other has been started.
    Child a = Spawn({KESTRANE_SENT_LOG_TAKER, "50"}, gate[0]);
    Child b = Spawn({KESTRANE_SENT_LOG_TAKER, "50"}, gate[0]);
    ::close(gate[0]);
    ::close(gate[1]); // both start now
    // The limit is longer than the 30 seconds a taker waits for a lock, so a taker that gives up
    // on one reports its own error before it is killed.
    WaitForAll({&a, &b}, std::chrono::seconds(90));
    ASSERT_TRUE(WIFEXITED(a.status) && WEXITSTATUS(a.status) == 0) << a.status;
    ASSERT_TRUE(WIFEXITED(b.status) && WEXITSTATUS(b.status) == 0) << b.status;
    std::set<std::uint32_t> all;
    for (const Child* child : {&a, &b}) {
        std::istringstream lines(child->text);
        std::uint32_t previous = 0, number = 0;
        int count = 0;
        while (lines >> number) {
            EXPECT_GT(number, previous) << "each program's numbers increase";
            previous = number;
            // The set is shared by both programs, so a failed insert shows a number given twice,
            // whichever of the two printed it.
            EXPECT_TRUE(all.insert(number).second) << number << " was taken twice";
            ++count;
        }
        EXPECT_EQ(count, 50);
    }
    // A hundred different numbers with 1 as the lowest and 100 as the highest leave no room for a
    // gap either.
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 100u);
    EXPECT_EQ(SentLog::Open().Interchanges().size(), 100u);
}

// Each round is a new process that ends before the next begins, so nothing held in memory can
// carry the count on. The exact text shows that runs that end normally leave no gaps.
TEST_F(SentLogTest, NumbersIncreaseAcrossProgramRuns)
{
    Profile();
    std::string printed;
    for (int run = 0; run < 3; ++run) {
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        Child taker = Spawn({KESTRANE_SENT_LOG_TAKER, "2"}, gate[0]);
        ::close(gate[0]);
        ::close(gate[1]);
        WaitForAll({&taker}, std::chrono::seconds(60));
        ASSERT_TRUE(WIFEXITED(taker.status) && WEXITSTATUS(taker.status) == 0) << taker.status;
        printed += taker.text;
    }
    EXPECT_EQ(printed, "1\n2\n3\n4\n5\n6\n");
    EXPECT_EQ(ReadPartnerProfile(QStringLiteral("acme")).lastControlNumber, 6u);
}

// The step at which the forked child ends; FileWritten is the caller's,
// between writing the file and marking the row.
enum class CrashAt {
    // The steps are listed in the order in which a send reaches them.
    TransactionBegun,
    CounterMoved,
    RowReserved,
    ProfileCopyWritten,
    Committed,
    FileWritten,
    RowMarkedWritten
};
// Set it before the fork: the child works with the copy it gets at that moment, and a later change
// in the parent does not reach it.
CrashAt gCrashAt = CrashAt::TransactionBegun;

// Translates the log's steps into the test's. FileWritten has no counterpart in LogStep, so it
// never matches here and PlaceInChild ends the child instead. Without a default label the compiler
// can warn when a new step is not handled.
bool IsCrashStep(LogStep step)
{
    switch (step) {
    case LogStep::TransactionBegun:
        return gCrashAt == CrashAt::TransactionBegun;
    case LogStep::CounterMoved:
        return gCrashAt == CrashAt::CounterMoved;
    case LogStep::RowReserved:
        return gCrashAt == CrashAt::RowReserved;
    case LogStep::ProfileCopyWritten:
        return gCrashAt == CrashAt::ProfileCopyWritten;
    case LogStep::Committed:
        return gCrashAt == CrashAt::Committed;
    case LogStep::RowMarkedWritten:
        return gCrashAt == CrashAt::RowMarkedWritten;
    }
    return false;
}

// _exit runs no destructors, so the connection and an open transaction are abandoned as they would
// be in a killed program. The code 3 tells this planned end from others.
void EndHere(LogStep step)
{
    if (IsCrashStep(step))
        ::_exit(3);
}

// Runs press in a child process that ends at gCrashAt (3); press returns the
// file it placed, so that FileWritten ends between placing and marking.
template <typename Press> void EndInChild(Press&& press)
{
    // Nothing is written to this pipe. Its write end closes when the child ends, and that is what
    // WaitForAll waits for.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    Child child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::close(out[0]);
        // Set in the child only, so the parent's later calls on the log run to their end.
        SetLogStepHook(&EndHere);
        // An exception must not leave this block, or the child would go on running the parent's
        // tests. It ends with 5 instead, and with 0 if the chosen step was never reached.
        try {
            press();
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    child.output = out[0];
    WaitForAll({&child}, std::chrono::seconds(60));
    // Other codes point to the cause: 0 for a step not reached, 4 for a file that could not be
    // written, 5 for an exception and 6 for a group that was already answered.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 3)
        << "the child did not end at the step (status " << child.status << ")";
}

// Places the interchange's file as the window does, ending after it at FileWritten.
QString PlaceInChild(const PartnerProfile& profile, const QString& name, const QString& isa13)
{
    const QString file = OutboundFolder(profile) + QLatin1Char('/') + name;
    QDir().mkpath(OutboundFolder(profile));
    QFile written(file);
    if (!written.open(QIODevice::WriteOnly) || written.write(isa13.toLatin1()) < 0)
        ::_exit(4);
    // Closing writes out what QFile still buffers; _exit would lose it.
    written.close();
    // This end lies between the file and the marking, a point at which the log itself calls no
    // hook.
    if (gCrashAt == CrashAt::FileWritten)
        ::_exit(3);
    return file;
}

// A Generate press in a child process that ends at gCrashAt.
void SendInChild(const PartnerProfile& profile)
{
    // The log is opened inside the child because an SQLite connection must not be carried across a
    // fork.
    EndInChild([&] {
        SentLog log = SentLog::Open();
        const Reservation taken = log.Reserve(profile, Facts());
        const QString file = PlaceInChild(profile, OutboundFileName(taken), taken.isa13);
        log.MarkWritten(taken.row, file, taken.isa13.toLatin1());
    });
}

struct CrashCase {
    const char* name;
    CrashAt at;
    std::uint32_t next; // the number taken after the crash
    std::size_t rows;   // rows in the log before that
    friend void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }
};

class CrashTest : public SentLogTest, public ::testing::WithParamInterface<CrashCase> { };

// The parent takes 1, the child ends while taking 2, and the parent then takes the next number.
// Whether that is 2 or 3 depends on how far the child got; it must differ from the numbers in the
// log and from those with a file.
TEST_P(CrashTest, LeavesAGapNeverARepeat)
{
    const CrashCase& c = GetParam();
    const PartnerProfile profile = Profile();
    ASSERT_EQ(Take(profile), 1u);
    // This has to come before SendInChild, which forks.
    gCrashAt = c.at;
    SendInChild(profile);

    // Opening the log after the crash lets SQLite drop whatever the child had not committed, so
    // the rows counted below are the ones that lasted.
    SentLog log = SentLog::Open();
    const std::vector<SentInterchange> before = log.Interchanges();
    EXPECT_EQ(before.size(), c.rows);
    // The profile is read again, since the child may have written its number there even though the
    // log lost it.
    const Reservation next = log.Reserve(ReadPartnerProfile(profile.id), Facts());
    EXPECT_EQ(next.controlNumber, c.next);
    for (const SentInterchange& row : before)
        EXPECT_NE(row.isa13, next.isa13) << "a number in the log was given again";
    EXPECT_FALSE(QFile::exists(OutboundFolder(profile) + QStringLiteral("/810-%1.x12").arg(next.isa13)))
        << "a number with a file was given again";
}

// Before the commit nothing is kept, so the child's number was never used
// and is taken again; from the profile's copy on it counts as used, whether
// or not its file was written.
const CrashCase kCrashes[] = {
    {"TransactionBegun", CrashAt::TransactionBegun, 2, 1},
    {"CounterMoved", CrashAt::CounterMoved, 2, 1},
    {"RowReserved", CrashAt::RowReserved, 2, 1},
    // The copy was written, so the number counts as used: a gap.
    {"ProfileCopyWritten", CrashAt::ProfileCopyWritten, 3, 1},
    {"Committed", CrashAt::Committed, 3, 2},
    {"FileWritten", CrashAt::FileWritten, 3, 2},
    {"RowMarkedWritten", CrashAt::RowMarkedWritten, 3, 2},
};

INSTANTIATE_TEST_SUITE_P(Steps, CrashTest, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// The group as it arrived from the partner: its sender is the receiver of acme's profile, and 101
// is its own control number.
const AnsweredGroup kAcmeGroup{QStringLiteral("01"), QStringLiteral("123456789"), QStringLiteral("ACMEAP"),
                               QStringLiteral("101")};
const QDateTime kAnsweredAt(QDate(2026, 12, 21), QTime(9, 0), Qt::UTC);

// The answer to a purchase order group in a child process that ends at
// gCrashAt, as the window gives it: claimed, its file placed, marked.
void AnswerInChild(const PartnerProfile& profile)
{
    // Works like SendInChild, but a group that counts as answered gives no reservation, and the
    // child then ends with 6, which the parent reports as a failure.
    EndInChild([&] {
        SentLog log = SentLog::Open();
        const std::optional<Reservation> taken = log.ReserveAcknowledgment(profile, kAcmeGroup, kAnsweredAt);
        if (!taken)
            ::_exit(6);
        const QString file = PlaceInChild(profile, AcknowledgmentFileName(*taken), taken->isa13);
        log.MarkWritten(taken->row, file, taken->isa13.toLatin1());
    });
}

// The three steps before the profile's copy give 2 again, the copy and the commit without a file
// give 3, and a file in place gives 0 because no second 997 may follow.
struct AnswerCrashCase {
    const char* name;
    CrashAt at;
    std::uint32_t next; // the number of the next opening's 997; 0: none, the group stays answered
    friend void PrintTo(const AnswerCrashCase& c, std::ostream* out) { *out << c.name; }
};

class AnswerCrashTest : public SentLogTest, public ::testing::WithParamInterface<AnswerCrashCase> { };

// A buyer waits for a 997 for every order: whatever step the program ended
// at, the group is answered by one file in the outbound folder, and a new 997
// never takes a number used before.
TEST_P(AnswerCrashTest, TheGroupIsAnsweredOnceWithANewNumber)
{
    const AnswerCrashCase& c = GetParam();
    const PartnerProfile profile = Profile();
    ASSERT_EQ(Take(profile), 1u);
    gCrashAt = c.at;
    AnswerInChild(profile);

    SentLog log = SentLog::Open();
    // For a group that is claimed but not marked, the outbound folder decides: with the 997's file
    // there it is answered, without it a new number is reserved.
    const std::optional<Reservation> again
        = log.ReserveAcknowledgment(ReadPartnerProfile(profile.id), kAcmeGroup, kAnsweredAt);
    const QDir outbound(OutboundFolder(profile));
    // Lists what the child left behind; the parent has placed no file itself up to here.
    const QStringList before = outbound.entryList({QStringLiteral("997-*.x12")}, QDir::Files);
    // The child's 997 is the answer, even if its row was never marked, so it must be the only file
    // and must be found through the group.
    if (c.next == 0) {
        EXPECT_FALSE(again.has_value()) << "a second 997 for a group whose 997 is in the outbound folder";
        EXPECT_EQ(before, QStringList{QStringLiteral("997-000000002.x12")});
        const std::optional<SentInterchange> answering = log.AnsweringAcknowledgment(kAcmeGroup);
        ASSERT_TRUE(answering.has_value());
        EXPECT_EQ(answering->isa13, QStringLiteral("000000002"));
        return;
    }
    ASSERT_TRUE(again.has_value()) << "the group is never answered";
    EXPECT_EQ(again->controlNumber, c.next);
    EXPECT_TRUE(before.isEmpty()) << before.join(u' ').toStdString();
    const std::optional<SentInterchange> answering = log.AnsweringAcknowledgment(kAcmeGroup);
    ASSERT_TRUE(answering.has_value());
    // The claim has to move to the new row; if it stayed with the abandoned one, the group would
    // point to a 997 that has no file.
    EXPECT_EQ(answering->row, again->row) << "the group is kept as answered by the new 997";
    // Only the row is marked and no file is made, so the refusal on the next line rests on the
    // mark alone.
    log.MarkWritten(again->row, outbound.filePath(AcknowledgmentFileName(*again)), "ISA");
    EXPECT_FALSE(log.ReserveAcknowledgment(profile, kAcmeGroup, kAnsweredAt).has_value());
}

// Before the commit nothing is claimed; from the profile's copy on the
// child's number counts as used, so a 997 made again takes the next one.
const AnswerCrashCase kAnswerCrashes[] = {
    {"TransactionBegun", CrashAt::TransactionBegun, 2},
    {"CounterMoved", CrashAt::CounterMoved, 2},
    {"RowReserved", CrashAt::RowReserved, 2},
    {"ProfileCopyWritten", CrashAt::ProfileCopyWritten, 3},
    // Claimed, but no file: answered again, never with number 2.
    {"Committed", CrashAt::Committed, 3},
    // The file is there, its row not marked: it is the answer.
    {"FileWritten", CrashAt::FileWritten, 0},
    {"RowMarkedWritten", CrashAt::RowMarkedWritten, 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, AnswerCrashTest, ::testing::ValuesIn(kAnswerCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// While one program is between a 997's claim and its file another waits, so
// it never takes that claim for one left by a stop; a program that ended
// holds nothing.
TEST_F(SentLogTest, AnsweringIsOneProgramAtATimeUntilItEnds)
{
    const SentLog first = SentLog::Open();
    // The short wait belongs to the log that is meant to be refused, so that the test does not
    // wait for the default time.
    const SentLog second = SentLog::Open(DefaultDatabasePath(), kShortWait);
    {
        // The lock lasts as long as this pointer, so the end of the block gives it back and the
        // attempt after it succeeds.
        const std::unique_ptr<QLockFile> held = first.LockAnswering();
        const std::string busy = ErrorOf([&] { second.LockAnswering(); });
        EXPECT_NE(busy.find("is in use by another program"), std::string::npos) << busy;
    }
    EXPECT_NE(second.LockAnswering(), nullptr);

    Child child;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::close(out[0]);
        try {
            // Giving up the pointer keeps its destructor from removing the lock file, which then
            // still names a process that has ended.
            std::unique_ptr<QLockFile> held = SentLog::Open().LockAnswering();
            (void)held.release(); // ends holding it, as a killed program does
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(3);
    }
    ::close(out[1]);
    child.output = out[0];
    WaitForAll({&child}, std::chrono::seconds(60));
    // WaitForAll has reaped the child by now. QLockFile tells a stale lock by whether its process
    // still exists, and an unreaped one would still count.
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 3) << child.status;
    EXPECT_NE(second.LockAnswering(), nullptr) << "the lock of a program that ended is taken";
}

// No number is taken beforehand, so the child's lost transaction was the log's first and the pair
// has no counter afterwards. The copy in the profile is the only trace of number 1.
TEST_F(SentLogTest, ACrashBeforeTheFirstCommitOfANewLogLeavesAGap)
{
    const PartnerProfile profile = Profile();
    gCrashAt = CrashAt::ProfileCopyWritten;
    SendInChild(profile);
    // The log has no row for the pair; the profile's copy says 1 was taken.
    EXPECT_EQ(Take(ReadPartnerProfile(profile.id)), 2u);
}

TEST_F(SentLogTest, ALockedLogIsRefusedAfterTheWaitAndNothingIsTaken)
{
    const PartnerProfile profile = Profile();
    // The log is opened before the lock is taken, so it is Reserve that runs into it and not the
    // opening.
    SentLog log = SentLog::Open(DefaultDatabasePath(), kShortWait);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DefaultDatabasePath()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without having to change anything.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string message = ErrorOf([&] { log.Reserve(profile, Facts()); });
    EXPECT_NE(message.find(DefaultDatabasePath().toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("is in use by another program"), std::string::npos) << message;
    EXPECT_NE(message.find("waited 0.2 seconds"), std::string::npos) << message;
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The refusal must come before the profile is touched; a copy written here would use up number
    // 1.
    EXPECT_FALSE(ReadPartnerProfile(profile.id).lastControlNumber.has_value());
    // The same connection works again once the lock is gone, and the failed attempt has left no
    // gap.
    EXPECT_EQ(log.Reserve(profile, Facts()).controlNumber, 1u);
}

// A folder under /tmp that nobody may enter, for the read-only case.
class OpenFolder {
public:
    // mkdtemp replaces the X's in name itself, so chmod gets the real path. It makes the folder
    // for its owner alone; 0755 lets other users enter and read but not write.
    OpenFolder()
    {
        char name[] = "/tmp/kestrane-sent-XXXXXX";
        path_ = QString::fromLocal8Bit(::mkdtemp(name));
        ::chmod(name, 0755);
    }
    // Gives the owner write permission back first, as the test may have stopped while the file was
    // still read-only.
    ~OpenFolder()
    {
        QFile::setPermissions(path_ + QStringLiteral("/kestrane.sqlite"), QFile::ReadOwner | QFile::WriteOwner);
        QDir(path_).removeRecursively();
    }
    const QString& path() const { return path_; }

private:
    QString path_;
};

TEST_F(SentLogTest, AReadOnlyLogIsRefusedAndLeftAsItWas)
{
    const OpenFolder folder;
    const QString path = folder.path() + QStringLiteral("/kestrane.sqlite");
    const PartnerProfile profile = Profile();
    // The temporary log closes at the end of this statement, before the mode of its file is
    // changed.
    SentLog::Open(path).Reserve(profile, Facts());
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    std::string message;
    {
        // File modes do not hold root back, so the attempt has to be made as an ordinary user. The
        // block ends before chmod, which needs the file's owner again.
        const kestrane::testing::AsOrdinaryUser ordinary;
        message = ErrorOf([&] { SentLog::Open(path, kShortWait); });
    }
    EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // The one row is still there, so the refused opening neither replaced nor emptied the log.
    EXPECT_EQ(SentLog::Open(path).Interchanges().size(), 1u);
}

// Starting a new log in place of an unreadable one would lose the numbers it held, so the file
// must stay as it is, byte for byte. Opening it only to read is refused as well.
TEST_F(SentLogTest, AFileThatIsNoDatabaseIsRefusedNotReplaced)
{
    Touch(DefaultDatabasePath());
    QFile file(DefaultDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray text = QByteArray("These are not the numbers you are looking for.\n").repeated(200);
    file.write(text);
    file.close();
    const std::string message = ErrorOf([] { SentLog::Open(); });
    EXPECT_NE(message.find(DefaultDatabasePath().toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("is damaged or is not Kestrane's sent log"), std::string::npos) << message;
    EXPECT_NE(message.find("Restore it from a backup"), std::string::npos) << message;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    EXPECT_NE(ErrorOf([] { SentLog::OpenToRead(); }).find("damaged"), std::string::npos);
}

// Overwrites one page of the database and expects the damage to be reported by the calls that
// reach this page, both when reading and when reserving.
TEST_F(SentLogTest, ADamagedTableIsReportedWhenRead)
{
    const PartnerProfile profile = Profile();
    Take(profile);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(DefaultDatabasePath()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* page = nullptr;
        // The root page is looked up because its place depends on the order in which the tables
        // and indexes were made.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'interchanges'", -1, &page,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(page), SQLITE_ROW);
        const int root = sqlite3_column_int(page, 0);
        sqlite3_finalize(page);
        // Moves all changes into the main file and empties the -wal, which could otherwise supply
        // a sound copy of the page overwritten below.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QFile file(DefaultDatabasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page 3, for example, begins at byte 8192. The 4096 is its
        // default page size and has to match that of the log.
        ASSERT_TRUE(file.seek(static_cast<qint64>(root - 1) * 4096));
        file.write(QByteArray(4096, '\xff'));
    }
    // This succeeds because the damaged page belongs to one table and not to the schema, which
    // opening reads.
    SentLog log = SentLog::Open();
    const std::string message = ErrorOf([&] { log.Interchanges(); });
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    EXPECT_NE(ErrorOf([&] { log.Reserve(profile, Facts()); }).find("is damaged"), std::string::npos);
}

TEST_F(SentLogTest, AFolderInThePlaceOfTheLogIsRefused)
{
    // mkpath makes the last part of the path a folder too, so a folder stands under the log's own
    // name.
    ASSERT_TRUE(QDir().mkpath(DefaultDatabasePath()));
    const std::string message = ErrorOf([] { SentLog::Open(); });
    EXPECT_NE(message.find("cannot be opened (it is not a file)"), std::string::npos) << message;
}

// Runs one or more statements on a connection of its own and closes it, so a log opened afterwards
// finds them done. sqlite3_open makes a missing database but not its folder, which the caller has
// to create first.
void RunSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(SentLogTest, ALogOfANewerKestraneOrOfAnotherProgramIsRefused)
{
    QDir().mkpath(DataFolder());
    // The number is higher than the schema version this program knows, so the log is refused and
    // not read with the wrong layout.
    RunSql(DefaultDatabasePath(), "PRAGMA user_version = 99");
    EXPECT_NE(ErrorOf([] { SentLog::Open(); }).find("made by a newer Kestrane"), std::string::npos);
    RemoveLog();
    // The version here is 0, as in a new file, but the foreign table shows that the database
    // belongs to something else, so it must not be filled with the log's tables.
    RunSql(DefaultDatabasePath(), "CREATE TABLE songs (title TEXT)");
    EXPECT_NE(ErrorOf([] { SentLog::Open(); }).find("is damaged or is not Kestrane's sent log"), std::string::npos);
}

// The log as the first release made it, with a row.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE control_numbers (sender_qualifier TEXT NOT NULL, sender_id TEXT NOT NULL,
    receiver_qualifier TEXT NOT NULL, receiver_id TEXT NOT NULL, group_sender TEXT NOT NULL,
    group_receiver TEXT NOT NULL, last_number INTEGER NOT NULL CHECK (last_number BETWEEN 1 AND 999999999),
    PRIMARY KEY (sender_qualifier, sender_id, receiver_qualifier, receiver_id, group_sender, group_receiver))
    WITHOUT ROWID;
CREATE TABLE interchanges (id INTEGER PRIMARY KEY, state TEXT NOT NULL CHECK (state IN ('reserved', 'written')),
    pressed_at TEXT NOT NULL, partner_id TEXT NOT NULL, partner_name TEXT NOT NULL, sender_qualifier TEXT NOT NULL,
    sender_id TEXT NOT NULL, receiver_qualifier TEXT NOT NULL, receiver_id TEXT NOT NULL,
    group_sender TEXT NOT NULL, group_receiver TEXT NOT NULL, usage TEXT NOT NULL, isa13 TEXT NOT NULL,
    gs06 TEXT NOT NULL, st02 TEXT NOT NULL, big02 TEXT NOT NULL, big04 TEXT NOT NULL, tds01 TEXT NOT NULL,
    fields TEXT NOT NULL, written_at TEXT, file_path TEXT, sha256 TEXT, bytes BLOB);
INSERT INTO control_numbers VALUES ('ZZ', 'SUPPLIER01', '01', '123456789', 'SUPPLIER01', 'ACMEAP', 41);
INSERT INTO interchanges VALUES (1, 'written', '2026-12-20T14:05:00.000Z', 'acme', 'ACME Retail Corp.', 'ZZ',
    'SUPPLIER01', '01', '123456789', 'SUPPLIER01', 'ACMEAP', 'T', '000000041', '41', '0001', 'INV-42', 'PO-7',
    '123456', '[]', '2026-12-20T14:05:01.000Z', '/out/810-000000041.x12', '', x'49');
PRAGMA user_version = 1;
)sql";

TEST_F(SentLogTest, AnOlderLogIsReadWithNoAcknowledgmentsUntilItIsOpenedToWrite)
{
    QDir().mkpath(DataFolder());
    RunSql(DefaultDatabasePath(), kVersion1);
    {
        // A log opened to read is not migrated, so the tables added later are missing and the two
        // queries below must return nothing instead of failing.
        const std::optional<SentLog> read = SentLog::OpenToRead();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->Interchanges().size(), 1u);
        EXPECT_TRUE(read->Acknowledgments().empty());
        EXPECT_FALSE(read->InboundFile(QStringLiteral("00")).has_value());
    }
    // Opened to write, it gains the acknowledgments and keeps its row,
    // which an answer can now be recorded for.
    SentLog log = SentLog::Open();
    // The search uses what a partner's answer carries: both parties, the pair of group codes and
    // the group's control number, 41 for the row in kVersion1.
    const std::optional<SentInterchange> sent = log.FindSent(
        QStringLiteral("ZZ"), QStringLiteral("SUPPLIER01"), QStringLiteral("01"), QStringLiteral("123456789"),
        std::pair{QStringLiteral("SUPPLIER01"), QStringLiteral("ACMEAP")}, 41);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->big02, QStringLiteral("INV-42"));
    const QDateTime at(QDate(2026, 12, 21), QTime(9, 0), Qt::UTC);
    EXPECT_TRUE(log.RecordInbound({QStringLiteral("ab"), QStringLiteral("/in/a.997"), at, QStringLiteral("read")},
                                  {{sent->row,
                                    QStringLiteral("997"),
                                    QString(),
                                    AckStatus::Rejected,
                                    QStringLiteral("AK901=R"),
                                    QStringLiteral("The functional group was rejected."),
                                    {},
                                    at,
                                    QStringLiteral("ab")}}));
    // The first value, "ab", identifies the file, so a second one with the same value is turned
    // down even under another path. The entry recorded first stays, as the path checked at the end
    // shows.
    EXPECT_FALSE(log.RecordInbound({QStringLiteral("ab"), QStringLiteral("/in/b.997"), at, QString()}, {}));
    ASSERT_EQ(log.Acknowledgments(sent->row).size(), 1u);
    EXPECT_EQ(log.Acknowledgments(sent->row)[0].status, AckStatus::Rejected);
    EXPECT_EQ(log.InboundFile(QStringLiteral("ab"))->path, QStringLiteral("/in/a.997"));
}

// Opening the log to write is what migrates it. The old row must be found afterwards, and the old
// counter of 41 must lead to 42, although the profile has no copy and a first number of 1.
TEST_F(SentLogTest, AVersion1LogIsMigratedWithItsRowsAndNumbers)
{
    QDir().mkpath(DataFolder());
    RunSql(DefaultDatabasePath(), kVersion1);
    const PartnerProfile profile = Profile();
    SentLog log = SentLog::Open();
    const std::optional<SentInterchange> found = log.FindInvoice(profile, QStringLiteral("INV-42"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->isa13, QStringLiteral("000000041"));
    EXPECT_EQ(log.Reserve(profile, Facts()).controlNumber, 42u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DefaultDatabasePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    // One statement fetches both signs of a finished migration: the version number and the index
    // on invoices, which version 1 did not have.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM "
                                 "sqlite_master WHERE name = 'interchanges_by_invoice')",
                                 -1, &version, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), SentLog::kSchemaVersion);
    EXPECT_EQ(sqlite3_column_int(version, 1), 1);
    sqlite3_finalize(version);
    sqlite3_close(db);
}

// A log of the first release gains the 997s: its invoice stays what it was,
// a 997 takes the pair's next number, each group is answered once unless its
// file could not be written, and the invoices' lists hold no 997.
TEST_F(SentLogTest, AVersion1LogTakes997sFromTheSameCounterOncePerGroup)
{
    QDir().mkpath(DataFolder());
    RunSql(DefaultDatabasePath(), kVersion1);
    const PartnerProfile profile = Profile();
    SentLog log = SentLog::Open();
    const AnsweredGroup group{QStringLiteral("01"), QStringLiteral("123456789"), QStringLiteral("ACMEAP"),
                              QStringLiteral("101")};
    const QDateTime at(QDate(2026, 12, 21), QTime(9, 0), Qt::UTC);
    // The counter stands at 41 from the invoice, so the first 997 takes 42 and invoices and 997s
    // never share a number.
    const std::optional<Reservation> answer = log.ReserveAcknowledgment(profile, group, at);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->isa13, QStringLiteral("000000042"));
    const QString file = OutboundFolder(profile) + QStringLiteral("/997-000000042.x12");
    // The file alone makes the reserved 997 count as the answer, as after a stop between placing
    // the file and marking its row.
    Touch(file);
    EXPECT_FALSE(log.ReserveAcknowledgment(profile, group, at).has_value())
        << "reserved, its file in the outbound folder: answered";
    ASSERT_TRUE(QFile::remove(file));
    // Gives up the claim on the group but not the number, so the next 997 takes 43.
    log.ReleaseAcknowledgment(answer->row);
    const std::optional<Reservation> again = log.ReserveAcknowledgment(profile, group, at);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->controlNumber, 43u) << "the number of the file not written stays unused";
    log.MarkWritten(again->row, QStringLiteral("/out/997-000000043.x12"), "ISA");
    log.ReleaseAcknowledgment(again->row); // a written 997 stays the answer
    EXPECT_FALSE(log.ReserveAcknowledgment(profile, group, at).has_value());
    EXPECT_EQ(log.AnsweringAcknowledgment(group)->filePath, QStringLiteral("/out/997-000000043.x12"));
    // Only the group's control number differs, so each group of a partner is answered separately.
    const AnsweredGroup other{group.senderQualifier, group.senderId, group.groupSender, QStringLiteral("102")};
    EXPECT_FALSE(log.AnsweringAcknowledgment(other).has_value());

    EXPECT_EQ(log.Reserve(profile, Facts()).controlNumber, 44u);
    // The log now holds 41 to 44, but 42 and 43 are 997s, so two invoices remain.
    const std::vector<SentInterchange> invoices = log.Interchanges();
    ASSERT_EQ(invoices.size(), 2u);
    EXPECT_EQ(invoices[0].big02, QStringLiteral("INV-42"));
    // A search without an invoice number must not come back with one of the 997s.
    EXPECT_FALSE(log.FindInvoice(profile, QString()).has_value());
    EXPECT_FALSE(log.FindSent(profile.senderQualifier, profile.senderId, profile.receiverQualifier, profile.receiverId,
                              std::nullopt, 43)
                     .has_value())
        << "a partner's answer is matched to invoices only";
}

TEST_F(SentLogTest, WithoutAHomeThereIsNoLogAtTheRoot)
{
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    // With the root as home and no XDG_DATA_HOME, the default path would lie in /.local/share,
    // which is the file the last check looks for.
    qputenv("HOME", "/");
    qunsetenv("XDG_DATA_HOME");
    const std::string message = ErrorOf([] { SentLog::Open(); });
    const std::string reading = ErrorOf([] { SentLog::OpenToRead(); });
    // The environment is restored before the messages are checked, as later tests in this process
    // depend on it.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", data);
    EXPECT_NE(message.find("does not know the home folder"), std::string::npos) << message;
    EXPECT_NE(reading.find("does not know the home folder"), std::string::npos) << reading;
    EXPECT_FALSE(QFile::exists(QStringLiteral("/.local/share/Kestrane/kestrane.sqlite")));
}

TEST_F(SentLogTest, AProfileRemovedMeanwhileTakesNoNumber)
{
    const PartnerProfile profile = Profile();
    // The profile stays in memory, so the refusal shows that Reserve looks at the file itself.
    ASSERT_TRUE(QFile::remove(PartnerProfilePath(profile.id)));
    SentLog log = SentLog::Open();
    // ErrorOf does not fit here, as the exception is a PartnerProfileError and not a SentLogError.
    try {
        log.Reserve(profile, Facts());
        ADD_FAILURE() << "took a number for a removed profile";
    } catch (const PartnerProfileError& error) {
        EXPECT_NE(std::string(error.what()).find("no longer exists"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(log.Interchanges().empty());
    // The number is still 1, so the refused attempt left the counter alone.
    EXPECT_EQ(Take(Profile()), 1u);
    // A copy that is no number is refused before anything is taken.
    WriteProfileText(profile.id, QByteArray(kGoodProfile).replace("FirstControlNumber=1", "LastControlNumber=x"));
    // The profile passed in is a good one; the bad copy is only in the file, which Reserve reads
    // before it takes a number.
    EXPECT_THROW(log.Reserve(profile, Facts()), PartnerProfileError);
    EXPECT_EQ(log.Interchanges().size(), 1u);
}

TEST_F(SentLogTest, ReadingALogNotMadeYetMakesNone)
{
    EXPECT_FALSE(SentLog::OpenToRead().has_value());
    EXPECT_FALSE(QFile::exists(DefaultDatabasePath()));
    // An empty file is a valid SQLite database without tables, so it counts as a log not made yet
    // and not as a damaged one.
    Touch(DefaultDatabasePath()); // as another program begins to make it
    EXPECT_FALSE(SentLog::OpenToRead().has_value());
}

} // namespace
