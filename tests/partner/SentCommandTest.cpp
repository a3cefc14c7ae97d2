// kestrane --sent: the log printed by the program itself, with no display.
#include "partner/Folders.h"
#include "partner/SentLog.h"
#include "tests/partner/PartnerFiles.h"
#include "tests/partner/Processes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace {

using namespace kestrane::partner;
using kestrane::testing::Ran;
using kestrane::testing::RunProgram;

// Runs the built program with --sent in a child process and compares its exit status, standard
// output and standard error with fixed text. Each test first fills the log from its own process
// through SentLog, and the program then finds that log at the default path, because RunProgram
// hands on the test's environment. The environment must therefore be ready before the first run,
// and connections opened by the test are closed before the program starts. The table, the JSON
// form, the messages for a log without invoices and the refusals each have a test.
class SentCommandTest : public kestrane::testing::PartnerFolders {
protected:
    // The variables are changed in the test's own process, and a program started by RunProgram
    // inherits them. With TZ at UTC, the 14:05 UTC that Send records is also printed as 14:05,
    // whatever the machine's zone.
    void SetUp() override
    {
        PartnerFolders::SetUp();
        // No window system at all: a program that made its application
        // object would end here instead of printing.
        ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("TZ", "UTC", 1);
    }

    // Writes the partner's profile, reserves a control number and, if write is true, marks the row
    // as written. The log is a local, so its connection is closed on return, before a program
    // reads the rows. The total is given in cents: "123456" is printed as 1234.56, "5" as 0.05 and
    // "-250" as -2.50.
    static void Send(const QString& id, const QString& invoice, const QString& po, const QString& total, bool write)
    {
        QByteArray text = kestrane::testing::kGoodProfile;
        // Another receiver code gives the other partner a counter of its own, so its first number
        // is 000000001 even after acme has taken one. The quotes keep the comma inside the name
        // when the profile is read.
        if (id != QLatin1String("acme"))
            text.replace("ReceiverCode=ACMEAP", "ReceiverCode=OTHERAP")
                .replace("ACME Retail Corp.", "\"Other Co, Ltd.\"");
        // This must come before ReadPartnerProfile. It also drops the copy of the last number that
        // an earlier Reserve left in the profile, so acme's second number, 2, comes from the log.
        kestrane::testing::WriteProfileText(id, text);
        SentLog log = SentLog::Open();
        InvoiceFacts facts;
        facts.pressedAt = QDateTime(QDate(2026, 12, 20), QTime(14, 5), Qt::UTC);
        facts.big02 = invoice;
        facts.big04 = po;
        facts.tds01 = total;
        facts.fields = {{QStringLiteral("txtInvoiceNo"), invoice, QStringLiteral("typed")}};
        const Reservation taken = log.Reserve(ReadPartnerProfile(id), facts);
        // Without this step the row stays reserved, which the table shows as "not written". The
        // path is only recorded here; no file is made at it.
        if (write)
            log.MarkWritten(taken.row, QStringLiteral("/out/%1/810-%2.x12").arg(id, taken.isa13), "ISA");
    }
};

// The rows come in the order they were sent, with the partners mixed. Each column is as wide as
// its longest entry: "1234.56" makes Total seven characters wide and "not written" makes Status
// eleven.
TEST_F(SentCommandTest, PrintsOneLinePerInterchange)
{
    Send(QStringLiteral("acme"), QStringLiteral("INV-41"), QStringLiteral("PO-7"), QStringLiteral("123456"), true);
    Send(QStringLiteral("other"), QStringLiteral("A-1"), QStringLiteral("4500012345"), QStringLiteral("5"), true);
    Send(QStringLiteral("acme"), QStringLiteral("INV-42"), QStringLiteral("PO-8"), QStringLiteral("-250"), false);
    const Ran all = RunProgram({KESTRANE_PROGRAM, "--sent"});
    // This is the raw status from waitpid; 0 means that the program ended by itself with exit code
    // 0.
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out,
              "Time              Partner  ISA13      Invoice  PO            Total  Status       File\n"
              "2026-12-20 14:05  acme     000000001  INV-41   PO-7        1234.56  awaiting     "
              "/out/acme/810-000000001.x12\n"
              "2026-12-20 14:05  other    000000001  A-1      4500012345     0.05  awaiting     "
              "/out/other/810-000000001.x12\n"
              "2026-12-20 14:05  acme     000000002  INV-42   PO-8          -2.50  not written  (number reserved, "
              "file not recorded as written)\n");
    // With acme's rows left out, the widths are worked out anew: Total shrinks to the five
    // characters of its heading and Status to the eight of "awaiting".
    const Ran one = RunProgram({KESTRANE_PROGRAM, "--sent", "other"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "Time              Partner  ISA13      Invoice  PO          Total  Status    File\n"
                       "2026-12-20 14:05  other    000000001  A-1      4500012345   0.05  awaiting  "
                       "/out/other/810-000000001.x12\n");
}

// Two partners are in the log and one is asked for, so a single row also proves that the filter
// works together with --json. The values are compared as strings, which fixes their form as well
// as their content.
TEST_F(SentCommandTest, JsonIsOneObject)
{
    Send(QStringLiteral("acme"), QStringLiteral("INV-41"), QStringLiteral("PO-7"), QStringLiteral("123456"), true);
    Send(QStringLiteral("other"), QStringLiteral("A-1"), QStringLiteral("4500012345"), QStringLiteral("5"), true);
    const Ran ran = RunProgram({KESTRANE_PROGRAM, "--sent", "acme", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    QJsonParseError error;
    // The whole of standard output is parsed, so a stray line before or after the object would
    // fail here.
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(ran.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << ran.out;
    ASSERT_TRUE(json.isObject());
    EXPECT_EQ(json[QStringLiteral("database")].toString(), DefaultDatabasePath());
    const QJsonArray rows = json[QStringLiteral("interchanges")].toArray();
    // This has to stop the test on failure, since the next line takes the first element.
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row[QStringLiteral("time")].toString(), QStringLiteral("2026-12-20T14:05:00Z"));
    // The JSON gives the state kept in the log, "written", where the table shows "awaiting" for
    // the same kind of row.
    EXPECT_EQ(row[QStringLiteral("state")].toString(), QStringLiteral("written"));
    EXPECT_EQ(row[QStringLiteral("partner")][QStringLiteral("id")].toString(), QStringLiteral("acme"));
    EXPECT_EQ(row[QStringLiteral("partner")][QStringLiteral("name")].toString(), QStringLiteral("ACME Retail Corp."));
    EXPECT_EQ(row[QStringLiteral("receiver")][QStringLiteral("id")].toString(), QStringLiteral("123456789"));
    EXPECT_EQ(row[QStringLiteral("receiver")][QStringLiteral("groupCode")].toString(), QStringLiteral("ACMEAP"));
    EXPECT_EQ(row[QStringLiteral("ISA13")].toString(), QStringLiteral("000000001"));
    // The same number 1 is padded to nine digits in ISA13 and not padded in GS06.
    EXPECT_EQ(row[QStringLiteral("GS06")].toString(), QStringLiteral("1"));
    EXPECT_EQ(row[QStringLiteral("invoiceNumber")].toString(), QStringLiteral("INV-41"));
    EXPECT_EQ(row[QStringLiteral("poNumber")].toString(), QStringLiteral("PO-7"));
    EXPECT_EQ(row[QStringLiteral("total")].toString(), QStringLiteral("1234.56"));
    EXPECT_EQ(row[QStringLiteral("file")].toString(), QStringLiteral("/out/acme/810-000000001.x12"));
    // A SHA-256 digest is 32 bytes, so its hexadecimal form has 64 characters.
    EXPECT_EQ(row[QStringLiteral("sha256")].toString().size(), 64);
    EXPECT_EQ(row[QStringLiteral("fields")][0][QStringLiteral("origin")].toString(), QStringLiteral("typed"));

    // --json may stand before the partner's id, after it, or before --sent; the three runs in this
    // test cover these orders.
    const Ran after = RunProgram({KESTRANE_PROGRAM, "--sent", "--json", "other"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(
                  after.out))[QStringLiteral("interchanges")][0][QStringLiteral("invoiceNumber")]
                  .toString(),
              QStringLiteral("A-1"));

    // A partner without a profile or rows is no error: the exit code is 0 and the list is empty.
    const Ran none = RunProgram({KESTRANE_PROGRAM, "--json", "--sent", "nobody"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(
        QJsonDocument::fromJson(QByteArray::fromStdString(none.out))[QStringLiteral("interchanges")].toArray().size(),
        0);
}

// Looking at the log must not create it, so the database file has to be still missing after the
// first run. The second run names a partner that has no profile, and the message repeats the id as
// given.
TEST_F(SentCommandTest, NothingSentYetSaysSoAndMakesNoLog)
{
    const Ran ran = RunProgram({KESTRANE_PROGRAM, "--sent"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "No interchange has been sent to a partner yet.\n");
    EXPECT_FALSE(QFile::exists(DefaultDatabasePath()));
    const Ran one = RunProgram({KESTRANE_PROGRAM, "--sent", "acme"});
    EXPECT_EQ(one.out, "No interchange has been sent to the partner acme yet.\n");
}

// A log that holds 997s alone has sent something: the words say what was not.
TEST_F(SentCommandTest, OnlyAcknowledgmentsSentSaysNoInvoiceWasSent)
{
    kestrane::testing::WriteProfileText(QStringLiteral("acme"), kestrane::testing::kGoodProfile);
    const PartnerProfile acme = ReadPartnerProfile(QStringLiteral("acme"));
    {
        // The block closes this connection before the programs below open the log.
        SentLog log = SentLog::Open();
        // The group came from the partner, so its sender is the party that acme's profile has as
        // the receiver.
        const AnsweredGroup group{QStringLiteral("01"), QStringLiteral("123456789"), QStringLiteral("ACMEAP"),
                                  QStringLiteral("101")};
        const std::optional<Reservation> answer
            = log.ReserveAcknowledgment(acme, group, QDateTime(QDate(2026, 12, 20), QTime(14, 5), Qt::UTC));
        ASSERT_TRUE(answer.has_value());
        log.MarkWritten(answer->row, QStringLiteral("/out/acme/997-000000001.x12"), "ISA");
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // The first two runs find the one 997 and count it. The third asks for a partner with no rows
    // at all, so it gets the plain message without a count.
    const Case cases[] = {
        {{KESTRANE_PROGRAM, "--sent"},
         "No invoice has been sent to a partner yet, only 997s that acknowledge purchase orders (1).\n"},
        {{KESTRANE_PROGRAM, "--sent", "acme"},
         "No invoice has been sent to the partner acme yet, only 997s that acknowledge its purchase orders "
         "(1).\n"},
        {{KESTRANE_PROGRAM, "--sent", "other"}, "No interchange has been sent to the partner other yet.\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = RunProgram(c.arguments);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, c.out) << c.arguments.back();
    }
}

// Exit code 2 stands for a command line that is refused and 1 for a log that cannot be read. In
// both cases the reason goes to standard error and standard output stays empty.
TEST_F(SentCommandTest, ADamagedLogOrABadCommandLineIsRefused)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"--sent", "acme.retail"}, 2, "\"acme.retail\" cannot name a partner"},
        {{"--json"}, 2, "--json goes with --sent."},
        {{"--sent", "acme", "po.x12"}, 2, "opens no window"},
        {{"--sent", "--partner-guideline", "p.sef"}, 2, "opens no window"},
    };
    for (const Case& c : cases) {
        // The program's path goes first because RunProgram starts the first argument, and the
        // cases list only what follows it.
        std::vector<std::string> arguments{KESTRANE_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(arguments.back());
        const Ran ran = RunProgram(arguments);
        EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == c.status) << ran.status << ran.err;
        EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out, "");
    }

    // QFile does not create missing folders, and no log has been opened in this test that could
    // have made this one.
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    QFile file(DefaultDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 15 bytes repeated 300 times make 4500, more than the 100 bytes of an SQLite header, so
    // the file is refused for its content and not for being too short.
    file.write(QByteArray("not a database\n").repeated(300));
    file.close();
    const Ran ran = RunProgram({KESTRANE_PROGRAM, "--sent"});
    EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 1) << ran.status;
    EXPECT_NE(ran.err.find("is damaged or is not Kestrane's sent log"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
}

} // namespace
