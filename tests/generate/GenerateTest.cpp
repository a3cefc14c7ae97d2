// The Generate command driven through the real window: press the button,
// answer the message box, read the file.
#include "form/FieldMarker.h"
#include "form/frmKestrane.h"
#include "tests/support/QStringPrinter.h"

#include "edi/EdiError.h"
#include "edi/Finding.h"
#include "edi/X12Reader.h"
#include "form/FieldText.h"
#include "generate/InvoiceMap.h"
#include "generate/OutputPlace.h"
#include "tests/support/AsOrdinaryUser.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kestrane::frmKestrane;
using kestrane::testing::Count;
using kestrane::testing::ReadFile;

void WriteFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// What the message box showed when it was answered.
struct ShownMessage {
    bool shown = false;
    QString title;
    QString text;
    QString informative;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

class GenerateTest : public ::testing::Test {
public:
    void SetUp() override { Fresh(); }

    // A new program folder holding the guideline, and a new window on it.
    void Fresh()
    {
        window.reset();
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        guideline = folder->filePath("810_X12-4010.sef");
        output = folder->filePath("810OUTPUT.x12");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef", guideline));
        window = std::make_unique<frmKestrane>(folder->path());
        window->show();
    }

    QLineEdit* Field(const QString& name) const
    {
        auto* field = window->findChild<QLineEdit*>(name);
        EXPECT_NE(field, nullptr) << name.toStdString();
        return field;
    }

    QPushButton* GenerateButton() const { return window->findChild<QPushButton*>("cmdGenerate"); }

    // Presses Generate and answers the modal message with OK.
    ShownMessage PressGenerate()
    {
        ShownMessage seen;
        const auto messages = kestrane::testing::ModalAnswers().Run([&] { GenerateButton()->click(); });
        if (messages.empty())
            return seen;
        const kestrane::testing::SeenMessage& message = messages.back();
        seen.shown = true;
        seen.title = message.title;
        seen.text = message.text;
        seen.informative = message.informative;
        seen.details = message.details;
        seen.icon = message.icon;
        seen.buttons = message.standardButtons;
        return seen;
    }

    std::unique_ptr<QTemporaryDir> folder;
    QString guideline;
    QString output;
    std::unique_ptr<frmKestrane> window;
};

TEST_F(GenerateTest, DefaultInvoiceWritesTheExpectedInterchangeAndSaysDone)
{
    const ShownMessage message = PressGenerate();

    EXPECT_EQ(ReadFile(output), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
    ASSERT_TRUE(message.shown);
    EXPECT_EQ(message.title, "Kestrane");
    EXPECT_EQ(message.text, "Done");
    EXPECT_EQ(message.icon, QMessageBox::NoIcon);
    EXPECT_EQ(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(message.informative, "");
    EXPECT_EQ(message.details, "") << "the default invoice is clean against the standard guideline";
    EXPECT_EQ(message.informative, "") << "written beside the program, where the clerk expects it";
    EXPECT_FALSE(GenerateButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files).size(), 2) << "no temporary file is left behind";
}

TEST_F(GenerateTest, InstalledCopyReadsTheGuidelineFromShareKestrane)
{
    // With problems, the Done box says where the file went after their count.
    for (const bool blankShipped : {false, true}) {
        SCOPED_TRACE(blankShipped ? "with a problem" : "clean");
        Fresh();
        // PREFIX/bin/kestrane with PREFIX/share/kestrane/810_X12-4010.sef, nothing beside the program.
        const QDir prefix(folder->path());
        ASSERT_TRUE(prefix.mkpath("bin") && prefix.mkpath("share/kestrane"));
        ASSERT_TRUE(QFile::rename(guideline, prefix.filePath("share/kestrane/810_X12-4010.sef")));
        window = std::make_unique<frmKestrane>(prefix.filePath("bin"));
        window->show();
        if (blankShipped)
            Field("txtQtyShipped(2)")->setText(" ");
        // An installed copy writes into the clerk's documents, even where it could write beside itself.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");

        const ShownMessage message = PressGenerate();

        qputenv("HOME", savedHome);
        if (!savedConfig.isNull())
            qputenv("XDG_CONFIG_HOME", savedConfig);
        const QString written = home.filePath("Documents/Kestrane/810OUTPUT.x12");
        EXPECT_EQ(message.text, "Done");
        EXPECT_FALSE(QFile::exists(prefix.filePath("bin/810OUTPUT.x12")));
        if (!blankShipped) {
            EXPECT_EQ(message.details, "");
            EXPECT_TRUE(message.informative.contains(written)) << message.informative.toStdString();
            EXPECT_EQ(ReadFile(written), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
        } else {
            EXPECT_EQ(message.icon, QMessageBox::Warning);
            EXPECT_EQ(message.informative, "The file was written, but a partner may reject it: 1 problem, marked at "
                                           "its field.\n\nThe invoice file was written to "
                                               + written);
        }
    }
}

// An installed copy never writes beside itself, so when the documents cannot
// take the file either, the message is about the documents alone: it names
// the folder and what the clerk can check, never the program's folder.
TEST_F(GenerateTest, AnInstalledCopyThatCannotWriteTheDocumentsSaysWhatToDoThere)
{
    const QDir prefix(folder->path());
    ASSERT_TRUE(prefix.mkpath("bin") && prefix.mkpath("share/kestrane"));
    ASSERT_TRUE(QFile::rename(guideline, prefix.filePath("share/kestrane/810_X12-4010.sef")));
    // The user the test becomes (nobody, when run as root) reads the installed guideline.
    ASSERT_TRUE(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                          | QFile::ExeOther));
    window = std::make_unique<frmKestrane>(prefix.filePath("bin"));
    window->show();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                       | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    ShownMessage message;
    {
        kestrane::testing::AsOrdinaryUser user;
        message = PressGenerate();
    }
    qputenv("HOME", savedHome);
    if (!savedConfig.isNull())
        qputenv("XDG_CONFIG_HOME", savedConfig);
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_TRUE(message.text.contains(home.filePath("Documents/Kestrane"))) << message.text.toStdString();
    EXPECT_TRUE(message.text.contains("Check that your documents folder")) << message.text.toStdString();
    EXPECT_FALSE(message.text.contains(prefix.filePath("bin"))) << message.text.toStdString();
    EXPECT_FALSE(message.text.contains("writable")) << message.text.toStdString();
    EXPECT_TRUE(GenerateButton()->isEnabled());
}

// A broken guideline is put right where it was read: in share/kestrane for an
// installed copy, whose program folder the guideline is no longer looked for in.
TEST_F(GenerateTest, ABrokenGuidelineIsNamedWhereItMustBeReplaced)
{
    const QDir prefix(folder->path());
    ASSERT_TRUE(prefix.mkpath("bin") && prefix.mkpath("share/kestrane"));
    QFile::remove(guideline);
    const QString installed = prefix.filePath("share/kestrane/810_X12-4010.sef");
    WriteFile(installed, ".VER 1.6\n.SETS\n810=[ST,M\n");
    window = std::make_unique<frmKestrane>(prefix.filePath("bin"));
    window->show();

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_TRUE(message.text.startsWith("Kestrane cannot use its guideline: " + installed + ":3"))
        << message.text.toStdString();
    EXPECT_TRUE(
        message.text.contains("Put an intact copy of 810_X12-4010.sef into " + prefix.filePath("share/kestrane")))
        << message.text.toStdString();
    EXPECT_TRUE(GenerateButton()->isEnabled());
}

TEST_F(GenerateTest, EditsReachBothSetsAlikeAndUnchanged)
{
    Field("txtBillToName")->setText("NEW NAME "); // a trailing blank stays
    Field("txtUnitPrice(0)")->setText("12.3");
    Field("txtQtyShipped(0)")->setText("15");
    Field("txtShippedDate")->setText("1/5/1998");

    PressGenerate();
    const std::string file = ReadFile(output);

    EXPECT_EQ(Count(file, "N1*BT*NEW NAME *9*1223334444~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**15*CA*12.3**UA*002840022222~\r\n"), 2u) << "IT102 is the shipped quantity";
    EXPECT_EQ(Count(file, "BIG*19980105*00001**A99999-01~\r\n"), 2u);
    EXPECT_EQ(Count(file, "TDS*255374~\r\n"), 2u) << "16 x 12.3 replaces 197.44 in the total";
}

TEST_F(GenerateTest, UsedRowsFollowTheCatalogueNumbers)
{
    struct Case {
        const char* name;
        std::vector<QString> catalogNo; // rows 0 to 7
        std::vector<std::string> eans;  // expected IT107 in file order
        const char* ctt;
    };
    const std::vector<Case> cases = {
        {"unused rows between used ones",
         {"A", "", "C", " ", "  ", "F", "", ""},
         {"002840022222", "002840044444", "002840077777"},
         "CTT*3~"},
        {"a tab fills a row, spaces alone do not", {"", "\t", "   ", "", "", "", "", ""}, {"002840033333"}, "CTT*1~"},
        {"row 7 alone, all else empty", {"", "", "", "", "", "", "", "X"}, {""}, "CTT*1~"},
        {"no used row", {"", "", "", "", "", "", "", ""}, {}, "CTT*0~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        for (int row = 0; row < 8; ++row)
            Field(QString("txtCatalogNo(%1)").arg(row))->setText(c.catalogNo[row]);

        PressGenerate();
        const std::string file = ReadFile(output);

        std::vector<std::string> eans;
        const std::string set1 = file.substr(0, file.find("SE*"));
        for (std::size_t at = set1.find("IT1*"); at != std::string::npos; at = set1.find("IT1*", at + 1)) {
            const std::size_t end = set1.find('~', at);
            const QStringList it1 = QString::fromStdString(set1.substr(at, end - at)).split('*');
            eans.push_back(it1.size() > 7 ? it1[7].toStdString() : std::string());
        }
        EXPECT_EQ(eans, c.eans);
        EXPECT_EQ(Count(file, c.ctt), 2u);
        EXPECT_EQ(Count(file, "IT1*"), 2 * c.eans.size());
        EXPECT_EQ(Count(file, "PID*F"), 2 * c.eans.size());
    }
}

// A field longer than any X12 element goes in whole; the check after saving
// lists it, the file keeps every byte.
TEST_F(GenerateTest, LongFieldTextsGoInWhole)
{
    const struct {
        const char* field;
        qsizetype length;
        const char* segment; // the written segment up to the text
    } cases[] = {
        {"txtBillToName", 1025, "N1*BT*"},
        {"txtBillToName", 5000, "N1*BT*"},
        {"txtDescription(0)", 40000, "PID*F****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " of " + std::to_string(c.length));
        Fresh();
        const QString text(c.length, QLatin1Char('W'));
        Field(c.field)->setText(text);

        const ShownMessage message = PressGenerate();

        EXPECT_EQ(message.text, "Done");
        EXPECT_EQ(Count(ReadFile(output), c.segment + text.toStdString()), 2u);
    }
}

// TDS01 is a whole number of cents: the total as its box shows it, rounded
// half away from zero, never in exponent form.
TEST_F(GenerateTest, AmountIsTheTotalInWholeCents)
{
    const struct {
        const char* field;
        const char* text;
        const char* total; // as the box shows it
        const char* tds;
    } cases[] = {
        {"txtUnitPrice(6)", "12.345", "2554.385", "TDS*255439~"},
        {"txtUnitPrice(0)", "0.001", "2356.956", "TDS*235696~"},
        {"txtQty(0)", "9999999999", "123400002344.6", "TDS*12340000234460~"},
        {"txtQty(0)", "-1000", "-9983.06", "TDS*-998306~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.text);
        Fresh();
        Field(c.field)->setText(c.text);
        ASSERT_EQ(Field("txtTotal")->text(), c.total);

        EXPECT_EQ(PressGenerate().text, "Done");

        EXPECT_EQ(Count(ReadFile(output), c.tds), 2u);
    }
}

TEST_F(GenerateTest, FailuresSayWhatToFixAndKeepTheOldFile)
{
    struct Case {
        const char* name;
        std::function<void(GenerateTest&)> arrange;
        QString expected; // part of the message
    };
    const std::vector<Case> cases = {
        {"impossible date", [](GenerateTest& t) { t.Field("txtShippedDate")->setText("2/30/1997"); },
         "Date Shipped \"2/30/1997\" is not a month/day/year date"},
        {"empty date", [](GenerateTest& t) { t.Field("txtShippedDate")->setText(""); },
         "Date Shipped \"\" is not a month/day/year date"},
        {"a date of thousands of characters, shown by its start",
         [](GenerateTest& t) { t.Field("txtShippedDate")->setText("12/11/1997" + QString(5000, 'x')); },
         "Date Shipped \"12/11/1997xxxxxxxxxxxxxxxxxxxxxx\u2026\" is not a month/day/year date"},
        {"element separator in a name", [](GenerateTest& t) { t.Field("txtBillToName")->setText("BUY*SNACKS"); },
         "Bill-to name contains \"*\", which separates elements in an X12 file"},
        {"segment terminator in a description",
         [](GenerateTest& t) { t.Field("txtDescription(3)")->setText("CORN~CHIPS"); },
         "contains \"~\", which ends segments in an X12 file"},
        {"component separator in a unit", [](GenerateTest& t) { t.Field("txtUnit(0)")->setText("C>A"); },
         "contains \">\", which separates components in an X12 file"},
        {"overflowing total",
         [](GenerateTest& t) {
             t.Field("txtQty(0)")->setText("1E+200");
             t.Field("txtUnitPrice(0)")->setText("1E+200");
         },
         "The invoice total is \"Overflow\""},
        {"hundredfold total beyond range",
         [](GenerateTest& t) {
             t.Field("txtQty(0)")->setText("1E+154");
             t.Field("txtUnitPrice(0)")->setText("1E+154");
         },
         "The invoice total \"1E+308\" is too large to be sent as an amount in cents"},
        {"guideline missing", [](GenerateTest& t) { QFile::remove(t.guideline); }, "810_X12-4010.sef"},
        {"guideline malformed", [](GenerateTest& t) { WriteFile(t.guideline, ".VER 1.6\n.SETS\n810=[ST,M\n"); },
         "810_X12-4010.sef:3"},
        {"guideline a named pipe",
         [](GenerateTest& t) {
             QFile::remove(t.guideline);
             ASSERT_EQ(::mkfifo(QFile::encodeName(t.guideline).constData(), 0600), 0);
         },
         "810_X12-4010.sef: cannot read the guideline: it is a named pipe, not a regular file"},
        {"guideline a link to an endless device",
         [](GenerateTest& t) {
             QFile::remove(t.guideline);
             ASSERT_TRUE(QFile::link("/dev/zero", t.guideline));
         },
         "810_X12-4010.sef: cannot read the guideline: it is a character device, not a regular file"},
        {"guideline a folder",
         [](GenerateTest& t) {
             QFile::remove(t.guideline);
             QDir(t.folder->path()).mkdir("810_X12-4010.sef");
         },
         "810_X12-4010.sef: cannot read the guideline: it is a folder, not a regular file"},
        {"guideline larger than any real one",
         [](GenerateTest& t) { ASSERT_TRUE(QFile::resize(t.guideline, (qint64{64} << 20) + 1)); },
         "more than the 64 MiB that the guideline may have"},
        {"shipped total overflowed", [](GenerateTest& t) { t.Field("txtQtyShipped(0)")->setText("1E+400"); },
         "Total shipped is \"Overflow\""},
        {"shipped total typed as Overflow", [](GenerateTest& t) { t.Field("txtTotalShipped")->setText("Overflow"); },
         "Total shipped is \"Overflow\""},
        {"total whose cents need more than 15 digits",
         [](GenerateTest& t) { t.Field("txtQty(0)")->setText("99999999999999"); },
         "The invoice total \"1.23400000000234E+15\" is too large to be sent as an amount in cents"},
        {"a NUL in a name",
         [](GenerateTest& t) { t.Field("txtBillToName")->setText(QString("BUY") + QChar(0) + "SNACKS"); },
         "Bill-to name contains an invisible control character (U+0000) at character 4"},
        {"a tab in the invoice number", [](GenerateTest& t) { t.Field("txtInvoiceNo")->setText("\t00001"); },
         "Invoice No contains an invisible control character (U+0009) at character 1"},
        {"a delete character in a description",
         [](GenerateTest& t) { t.Field("txtDescription(2)")->setText(QString("POTATO") + QChar(0x7F)); },
         "Description, line 3 contains an invisible control character (U+007F)"},
        {"a C1 control in the shipped total",
         [](GenerateTest& t) { t.Field("txtTotalShipped")->setText(QString("207") + QChar(0x85)); },
         "Total shipped contains an invisible control character (U+0085)"},
        {"a C1 control at the end of the range in a unit",
         [](GenerateTest& t) { t.Field("txtUnit(0)")->setText(QChar(0x9F)); },
         "Unit, line 1 contains an invisible control character (U+009F)"},
        {"an escape in the routing", [](GenerateTest& t) { t.Field("txtRoutingDesc")->setText("\x1b[2J"); },
         "Routing Description contains an invisible control character (U+001B)"},
        {"output path is a folder",
         [](GenerateTest& t) {
             QFile::remove(t.output);
             QDir(t.folder->path()).mkdir("810OUTPUT.x12");
         },
         "810OUTPUT.x12"},
    };
    const std::string old = "an earlier interchange\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        WriteFile(output, old);
        c.arrange(*this);

        const ShownMessage message = PressGenerate();

        ASSERT_TRUE(message.shown);
        EXPECT_EQ(message.title, "Kestrane");
        EXPECT_EQ(message.icon, QMessageBox::Warning);
        EXPECT_TRUE(message.text.contains(c.expected)) << message.text.toStdString();
        EXPECT_LT(message.text.size(), 400) << "a message the clerk can read at a glance";
        EXPECT_TRUE(GenerateButton()->isEnabled()) << "the clerk can correct the form and try again";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The old file is kept as it was; a folder in its place stays a folder.
        if (QFileInfo(output).isDir()) {
            EXPECT_EQ(QDir(output).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        } else {
            EXPECT_TRUE(QFileInfo(output).isFile()) << "the old file is gone";
            EXPECT_EQ(ReadFile(output), old);
        }
        EXPECT_TRUE(window->isVisible());
    }
}

// The check runs on a file already in place: when it fails, the message says
// the file was written, never that none was.
TEST_F(GenerateTest, ACheckThatFailsAfterTheSaveStillReportsTheWrittenFile)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a toolkit error", [] { throw edi::EdiError("810OUTPUT.x12: cannot read the interchange: gone"); },
         "cannot read the interchange: gone"},
        {"an unexpected error", [] { throw std::runtime_error("the check broke"); }, "the check broke"},
        {"memory exhausted", [] { throw std::bad_alloc(); }, "bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        WriteFile(output, "an earlier interchange\r\n");
        window->SetFileCheck([&c](const std::string& written, const edi::Guideline&) -> std::vector<edi::Finding> {
            EXPECT_EQ(written, ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"))
                << "the check sees the new file's bytes";
            c.fail();
            return {};
        });

        const ShownMessage message = PressGenerate();

        EXPECT_EQ(message.text, "Done");
        EXPECT_FALSE(message.text.contains("No file was written"));
        EXPECT_TRUE(message.details.startsWith("810OUTPUT.x12 was written, but it could not be checked: "))
            << message.details.toStdString();
        EXPECT_TRUE(message.details.contains(c.reason)) << message.details.toStdString();
        EXPECT_EQ(ReadFile(output), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
        EXPECT_FALSE(GenerateButton()->isEnabled()) << "the file is written; the run is done";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// 810OUTPUT.x12 as a link routes the invoice into an outbound folder, run after run.
TEST_F(GenerateTest, ALinkInTheOutputsPlaceKeepsRoutingTheInvoice)
{
    QTemporaryDir outbound;
    ASSERT_TRUE(outbound.isValid());
    const QString routed = outbound.filePath("invoice-to-partner.x12");
    WriteFile(routed, "an earlier interchange\r\n");
    ASSERT_TRUE(QFile::link(routed, output));

    EXPECT_EQ(PressGenerate().text, "Done");

    EXPECT_EQ(QFileInfo(output).symLinkTarget(), routed) << "the link stays";
    EXPECT_EQ(ReadFile(routed), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
    EXPECT_EQ(QDir(outbound.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

using kestrane::testing::AsOrdinaryUser;

// A program folder the clerk cannot write into, as an installed program's is.
TEST_F(GenerateTest, AnUnwritableProgramFolderSendsTheFileToAPreparedFileOrTheDocuments)
{
    struct Case {
        const char* name;
        const char* prepared; // what 810OUTPUT.x12 in the program's folder holds; null for none
        QFile::Permissions mode;
        bool documentsWritable;
        const char* lands; // "program", "documents" or "nowhere"
    };
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                         | QFile::ReadOther | QFile::WriteOther;
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions searchable = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const QFile::Permissions writeOnly = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const Case cases[] = {
        {"no file there", nullptr, {}, true, "documents"},
        {"a file prepared to be written, longer than the invoice", "x", readWrite, true, "program"},
        // The check reads the bytes written, not the file, which may be another writer's by then.
        {"a file prepared to be written but not read (a drop box)", "x", writeOnly, true, "program"},
        {"a file that cannot be written", "an earlier interchange\r\n", readOnly, true, "documents"},
        {"and no documents folder can be made", nullptr, {}, false, "nowhere"},
    };
    const std::string golden = ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12");
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QFile::setPermissions(home.path(), c.documentsWritable ? searchable | readWrite : searchable));
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        const QString documentsOutput = home.filePath("Documents/Kestrane/810OUTPUT.x12");
        const std::string prepared = c.prepared ? std::string(c.prepared) + std::string(golden.size(), 'x') : "";
        if (c.prepared) {
            WriteFile(output, prepared);
            ASSERT_TRUE(QFile::setPermissions(output, c.mode));
        }
        ASSERT_TRUE(QFile::setPermissions(folder->path(), searchable));

        ShownMessage message;
        {
            AsOrdinaryUser user;
            message = PressGenerate();
        }
        ASSERT_TRUE(QFile::setPermissions(folder->path(), searchable | QFile::WriteOwner));

        const QString lands = c.lands;
        if (lands == "nowhere") {
            EXPECT_EQ(message.icon, QMessageBox::Warning);
            EXPECT_TRUE(message.text.contains(folder->path())) << message.text.toStdString();
            EXPECT_TRUE(message.text.contains(home.filePath("Documents/Kestrane"))) << message.text.toStdString();
            // What the clerk can do is in the documents; the program's folder is no place to make writable.
            EXPECT_TRUE(message.text.contains("Check that your documents folder")) << message.text.toStdString();
            EXPECT_FALSE(message.text.contains("writable")) << message.text.toStdString();
            EXPECT_TRUE(GenerateButton()->isEnabled());
        } else {
            EXPECT_EQ(message.text, "Done");
            EXPECT_EQ(message.icon, QMessageBox::NoIcon);
            EXPECT_EQ(message.details, "");
            EXPECT_FALSE(GenerateButton()->isEnabled());
        }
        if (lands == "program") {
            EXPECT_EQ(ReadFile(output), golden) << "the prepared file, rewritten and cut to the invoice";
            const QFile::Permissions ofUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
            EXPECT_EQ(QFile::permissions(output) & ~ofUser, c.mode) << "the prepared file's permissions stay";
            EXPECT_EQ(message.informative, "");
            EXPECT_FALSE(QFile::exists(documentsOutput));
        } else {
            EXPECT_EQ(c.prepared ? ReadFile(output) : std::string(), prepared) << "the program's folder is untouched";
        }
        if (lands == "documents") {
            EXPECT_EQ(ReadFile(documentsOutput), golden);
            EXPECT_EQ(message.informative, "The invoice file was written to " + documentsOutput);
        }
        EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files | QDir::Hidden).size(), c.prepared ? 2 : 1)
            << "no temporary file is left";
        ASSERT_TRUE(QFile::setPermissions(home.path(), searchable | readWrite));
    }
    qputenv("HOME", savedHome);
    if (!savedConfig.isNull())
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

// Without a home, the documents folder would be at the file system's root
// ("//Documents/Kestrane"): the message says the home is unknown instead,
// and nothing is written anywhere.
TEST_F(GenerateTest, AnUnknownHomeIsNamedNotAFolderAtTheRoot)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qunsetenv("HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QFile::Permissions searchable
        = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder->path(), searchable));
    ShownMessage message;
    {
        AsOrdinaryUser user;
        message = PressGenerate();
    }
    ASSERT_TRUE(QFile::setPermissions(folder->path(), searchable | QFile::WriteOwner));
    qputenv("HOME", savedHome);
    if (!savedConfig.isNull())
        qputenv("XDG_CONFIG_HOME", savedConfig);

    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_TRUE(message.text.contains("your home folder is not known")) << message.text.toStdString();
    EXPECT_FALSE(message.text.contains("/Documents")) << message.text.toStdString();
    EXPECT_TRUE(GenerateButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(output)) << "nothing written";
}

// A Generate killed mid-save leaves its temporary file; the next start of the
// program removes it, beside the program and in the documents, but never
// the file of a save still in progress (it holds a lock on it).
TEST_F(GenerateTest, StartUpRemovesTheTemporaryFilesOfAKilledSave)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString documents = home.filePath("Documents/Kestrane");
    ASSERT_TRUE(QDir().mkpath(documents));
    const QStringList killed
        = {folder->filePath(".810OUTPUT.x12.tmp-4194304-1"), documents + "/.810OUTPUT.x12.tmp-4194304-2"};
    for (const QString& file : killed)
        WriteFile(file, "half an interchange");
    const QString live = folder->filePath(".810OUTPUT.x12.tmp-4194305-1");
    WriteFile(live, "a save in progress");
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0) << "held as a live save holds its file";

    window.reset();
    window = std::make_unique<frmKestrane>(folder->path());

    for (const QString& file : killed)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFile::exists(live)) << "a live save's file stays";
    ::close(held);
    qputenv("HOME", savedHome);
    if (!savedConfig.isNull())
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST_F(GenerateTest, CorrectedFieldGeneratesOnTheNextPress)
{
    Field("txtShippedDate")->setText("12/32/1997");
    EXPECT_EQ(PressGenerate().icon, QMessageBox::Warning);
    EXPECT_FALSE(QFile::exists(output));

    Field("txtShippedDate")->setText("12/11/1997");
    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.text, "Done");
    EXPECT_EQ(ReadFile(output), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
}

} // namespace

namespace {

using kestrane::IsMarked;

// The boxes marked on the window, by objectName.
std::vector<QString> Marked(const frmKestrane& window)
{
    std::vector<QString> marked;
    for (const QLineEdit* box : window.findChildren<QLineEdit*>())
        if (IsMarked(box))
            marked.push_back(box->objectName());
    std::sort(marked.begin(), marked.end());
    return marked;
}

// A blank Shipped on a used line: marked where it was typed, listed once for
// both sets, the focus on it, and Generate left enabled until a corrected
// invoice is written clean.
TEST_F(GenerateTest, AFileWithErrorsMarksItsFieldsAndKeepsGenerateEnabled)
{
    Field("txtQtyShipped(2)")->setText(" ");
    Field("txtPONumber")->setFocus();

    const ShownMessage message = PressGenerate();

    EXPECT_TRUE(QFile::exists(output)) << "findings do not stop the file";
    EXPECT_EQ(message.text, "Done");
    EXPECT_EQ(message.icon, QMessageBox::Warning);
    EXPECT_EQ(message.informative,
              "The file was written, but a partner may reject it: 1 problem, marked at its field.");
    EXPECT_EQ(message.details, "Error, Shipped, line 3, both invoice sets: IT102 must be a decimal number, but it "
                               "holds \" \".");
    EXPECT_EQ(Marked(*window), std::vector<QString>{"txtQtyShipped(2)"});
    EXPECT_EQ(window->focusWidget(), Field("txtQtyShipped(2)"));
    EXPECT_TRUE(GenerateButton()->isEnabled()) << "a file with errors is no success";

    Field("txtQtyShipped(2)")->setText("32");
    EXPECT_EQ(Marked(*window), std::vector<QString>{});
    const ShownMessage second = PressGenerate();

    EXPECT_EQ(second.text, "Done");
    EXPECT_EQ(second.icon, QMessageBox::NoIcon);
    EXPECT_EQ(second.informative, "");
    EXPECT_EQ(second.details, "");
    EXPECT_EQ(ReadFile(output), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
    EXPECT_FALSE(GenerateButton()->isEnabled());
}

TEST_F(GenerateTest, EachProblemIsListedOnceByTheFieldOrTheValueThatCausedIt)
{
    struct Case {
        const char* name;
        std::function<void(GenerateTest&)> arrange;
        QString details;
        std::vector<QString> marked;
        QString focus; // the field that takes the focus, "" when none is marked
        bool enabled;  // Generate after the run
    };
    const std::vector<Case> cases = {
        {"warnings only: a shipped quantity other than the invoiced one",
         [](GenerateTest& t) { t.Field("txtQtyShipped(0)")->setText("15"); },
         "Warning, Invoice total, both invoice sets: TDS01 is 255438 cents but the lines' IT102 times IT104 add up "
         "to 254204 cents; check the shipped quantities against the invoice total.",
         {"txtTotal"},
         "txtQty(0)",
         false},
        {"an emptied shipped quantity is marked, not the unit and price that go with it",
         [](GenerateTest& t) { t.Field("txtQtyShipped(2)")->setText(""); },
         "Error, Shipped, line 3, both invoice sets: IT102, IT103 and IT104 go together: fill all of them or none "
         "(syntax rule P020304).",
         {"txtQtyShipped(2)"},
         "txtQtyShipped(2)",
         true},
        {"an emptied field beside a fixed value is marked, not the value the program writes",
         [](GenerateTest& t) {
             t.Field("txtShipToName")->setText("");
             t.Field("txtShipToDUNS")->setText("");
         },
         "Error, Ship-to name, both invoice sets: At least one of N102 and N103 must be filled (syntax rule R0203).",
         {"txtShipToName"},
         "txtShipToName",
         true},
        {"two fields, in file order",
         [](GenerateTest& t) {
             t.Field("txtUnit(6)")->setText("C");
             t.Field("txtShipToState")->setText("GAX");
         },
         "Error, Ship-to state, both invoice sets: N402 is 3 characters long; it must be exactly 2.\n"
         "Error, Unit, line 7, both invoice sets: IT103 is 1 character long; it must be exactly 2.",
         {"txtShipToState", "txtUnit(6)"},
         "txtShipToState",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.arrange(*this);

        const ShownMessage message = PressGenerate();

        EXPECT_EQ(message.text, "Done");
        EXPECT_EQ(message.icon, QMessageBox::Warning);
        EXPECT_EQ(message.details, c.details);
        EXPECT_EQ(Marked(*window), c.marked);
        if (!c.focus.isEmpty()) {
            EXPECT_EQ(window->focusWidget(), Field(c.focus));
        }
        EXPECT_EQ(GenerateButton()->isEnabled(), c.enabled);
    }
}

// A line whose amount ends in half a cent: TDS01 rounds it away from zero,
// and the check after Generate adds in decimal as TDS01 was made, so it finds
// no mismatch and the total, which the clerk cannot edit, is not framed red.
TEST_F(GenerateTest, ATotalEndingInHalfACentChecksClean)
{
    const struct {
        const char* quantity;
        const char* price;
        const char* total; // as the box shows it
        const char* tds;
    } cases[] = {
        {"1", "1.005", "1.005", "TDS*101~"},
        {"10", "1.0005", "10.005", "TDS*1001~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " at " + c.price);
        Fresh();
        for (int row = 1; row < 8; ++row) {
            Field(QString("txtCatalogNo(%1)").arg(row))->setText("");
            Field(QString("txtQty(%1)").arg(row))->setText("");
        }
        Field("txtQty(0)")->setText(c.quantity);
        Field("txtQtyShipped(0)")->setText(c.quantity);
        Field("txtUnitPrice(0)")->setText(c.price);
        ASSERT_EQ(Field("txtTotal")->text(), c.total);

        const ShownMessage message = PressGenerate();

        EXPECT_EQ(Count(ReadFile(output), c.tds), 2u);
        EXPECT_EQ(message.details, "");
        EXPECT_EQ(message.icon, QMessageBox::NoIcon);
        EXPECT_EQ(Marked(*window), std::vector<QString>{});
    }
}

// A syntax rule whose first position no field feeds points the window at the
// position the clerk fills: a line holding only a catalogue number lacks a
// description (PID04 or PID05), and the Description field is marked, named
// and counted among the marked fields. Its IT1 holds nothing at all (no
// qualifier stands without its EAN), which marks the segment's first field.
TEST_F(GenerateTest, ASyntaxRuleIsMarkedAtThePositionAFieldFeeds)
{
    for (const char* column : {"txtQty", "txtQtyShipped", "txtUnit", "txtUnitPrice", "txtEAN", "txtDescription"})
        Field(QString("%1(7)").arg(column))->setText("");
    Field("txtCatalogNo(7)")->setText("002840099999");

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.details.split('\n'),
              QStringList({
                  "Error, Shipped, line 8, both invoice sets: Segment IT1 has no data, which X12 does not allow; fill "
                  "in at least one of its elements or remove it.",
                  "Error, Description, line 8, both invoice sets: At least one of PID04 and PID05 must be filled "
                  "(syntax rule R0405).",
              }));
    EXPECT_EQ(Marked(*window), (std::vector<QString>{"txtDescription(7)", "txtQtyShipped(7)"}));
    EXPECT_EQ(message.informative,
              "The file was written, but a partner may reject it: 2 problems, marked at their fields.");

    Field("txtDescription(7)")->setText("SAMPLER");
    EXPECT_FALSE(IsMarked(Field("txtDescription(7)"))) << "the field check clears the mark once it holds text";
}

// What the program writes itself is named by what it wrote, the set header's
// ST01 and ST02 too: a partner whose guideline has no 810 among the set ids
// and wants ten-character control numbers sees "810" and each set's number.
TEST_F(GenerateTest, WhatTheProgramWritesIsNamedByItsValue)
{
    std::string sef = ReadFile(guideline);
    const auto codes = sef.find("\n143=", sef.find(".CODES"));
    ASSERT_NE(codes, std::string::npos);
    sef.replace(codes, sef.find('\n', codes + 1) - codes, "\n143=850");
    const auto length = sef.find("\n329=AN,4,9");
    ASSERT_NE(length, std::string::npos);
    sef.replace(length, 11, "\n329=AN,10,10");
    const QString partner = folder->filePath("partner.sef");
    WriteFile(partner, sef);
    ASSERT_TRUE(window->UsePartnerGuideline(partner));

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.details.split('\n'),
              QStringList({
                  "Error, ST01 \"810\", written by the program, which cannot be changed here, both invoice sets, "
                  "partner guideline: ST01 holds the code \"810\", which is not in the guideline's code list for "
                  "element 143.",
                  "Error, ST02 \"000000001\", written by the program, which cannot be changed here, invoice set "
                  "000000001, partner guideline: ST02 is 9 characters long; it must be exactly 10.",
                  "Error, SE02 \"000000001\", written by the program, which cannot be changed here, invoice set "
                  "000000001, partner guideline: SE02 is 9 characters long; it must be exactly 10.",
                  "Error, ST02 \"000000002\", written by the program, which cannot be changed here, invoice set "
                  "000000002, partner guideline: ST02 is 9 characters long; it must be exactly 10.",
                  "Error, SE02 \"000000002\", written by the program, which cannot be changed here, invoice set "
                  "000000002, partner guideline: SE02 is 9 characters long; it must be exactly 10.",
              }));
    EXPECT_EQ(message.informative, "The file was written, but a partner may reject it: 5 problems, named in the "
                                   "details.");
}

// Nothing is written that no partner accepts: a segment none of whose fields
// holds a value (X12 wants data in every segment; a terms segment of its
// fixed codes alone says nothing), a qualifier without its id, a party none
// of whose six boxes holds anything, the summary's unit when the lines'
// units differ. Each invoice checks clean; what is left out of one party's
// loop moves the loops after it up, and a mark follows the loop written.
TEST_F(GenerateTest, WhatHoldsNoValueIsNotWritten)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> typed; // field, text
        std::vector<const char*> written;                       // each twice, once per set
        std::vector<const char*> absent;
        QString details = {};
        std::vector<QString> marked = {};
    };
    const std::vector<Case> cases = {
        {"no city, state or zip: no N4",
         {{"txtShipToCity", ""}, {"txtShipToState", ""}, {"txtShipToZip", ""}},
         {"N1*ST*BUYSNACKS PORT*9*1223334445~\r\nN3*1000 N. SAMPLE HIGHWAY~\r\nN1*BT*"},
         {"N4~"}},
        {"a blank city is what was typed: written, and the check speaks of it",
         {{"txtShipToCity", " "}, {"txtShipToState", ""}, {"txtShipToZip", ""}},
         {"N3*1000 N. SAMPLE HIGHWAY~\r\nN4* ~\r\nN1*BT*"},
         {},
         "Error, Ship-to city, both invoice sets: N401 is 1 character long; the guideline requires at least 2.",
         {"txtShipToCity"}},
        {"no address: no N3",
         {{"txtBillToAddress", ""}},
         {"N1*BT*BUYSNACKS*9*1223334444~\r\nN4*TEMPLE*TX*76503~\r\n"},
         {"N3~"}},
        {"no routing description: no CAD", {{"txtRoutingDesc", ""}}, {"TDS*255438~\r\nISS*207*CA~\r\n"}, {"CAD"}},
        {"no terms: no ITD, the FOB stays",
         {{"txtDiscountPerc", ""}, {"txtDiscountDaysDue", ""}, {"txtNetDays", ""}, {"txtTermsDesc", ""}},
         {"N4*DALLAS*TX*723224444~\r\nFOB*PP~\r\n"},
         {"ITD*"}},
        {"no D-U-N-S number: no N103 either",
         {{"txtShipToDUNS", ""}},
         {"N1*ST*BUYSNACKS PORT~\r\n"},
         {"N1*ST*BUYSNACKS PORT*"}},
        {"no EAN: no IT106 either",
         {{"txtEAN(4)", ""}},
         {"IT1**9*CA*12.34~\r\nPID*F****BBQ CHIPS~"},
         {"IT1**9*CA*12.34*"}},
        {"lines of two units: no ISS", {{"txtUnit(1)", "EA"}}, {"CAD*****FREEFORM~\r\nCTT*7~\r\n"}, {"ISS"}},
        {"lines all of one unit: ISS02 is that unit",
         {{"txtUnit(0)", "EA"},
          {"txtUnit(1)", "EA"},
          {"txtUnit(2)", "EA"},
          {"txtUnit(3)", "EA"},
          {"txtUnit(4)", "EA"},
          {"txtUnit(5)", "EA"},
          {"txtUnit(6)", "EA"}},
         {"ISS*207*EA~\r\n"},
         {"ISS*207*CA"}},
        {"no ship-to at all: the bill-to loop moves up and its mark follows it",
         {{"txtShipToName", ""},
          {"txtShipToDUNS", ""},
          {"txtShipToAddress", ""},
          {"txtShipToCity", ""},
          {"txtShipToState", ""},
          {"txtShipToZip", ""},
          {"txtBillToState", "TXX"}},
         {"BIG*19971211*00001**A99999-01~\r\nN1*BT*BUYSNACKS*9*1223334444~\r\n"},
         {"N1*ST"},
         "Error, Bill-to state, both invoice sets: N402 is 3 characters long; it must be exactly 2.",
         {"txtBillToState"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        for (const auto& [field, text] : c.typed)
            Field(field)->setText(text);
        for (QLineEdit* box : window->findChildren<QLineEdit*>())
            kestrane::MarkField(box, {}); // the field checks' marks; what counts is the written file's

        const ShownMessage message = PressGenerate();

        const std::string file = ReadFile(output);
        for (const char* text : c.written)
            EXPECT_EQ(Count(file, text), 2u) << text;
        for (const char* text : c.absent)
            EXPECT_EQ(Count(file, text), 0u) << text;
        EXPECT_EQ(message.details, c.details);
        EXPECT_EQ(Marked(*window), c.marked);
    }
}

// A partner's marks and masks: a field it does not use is marked as the clerk
// types and after Generate; what the program writes or leaves empty itself is
// named with what it is.
TEST_F(GenerateTest, APartnersMarksNameTheFieldOrWhatTheProgramWrites)
{
    ASSERT_TRUE(window->UsePartnerGuideline(KESTRANE_SOURCE_DIR "/tests/data/partner-810.sef"));
    EXPECT_EQ(Marked(*window), std::vector<QString>{"txtTermsDesc"});
    EXPECT_EQ(kestrane::testing::ShownToolTip(Field("txtTermsDesc")),
              "Partner's guideline: Terms description is marked not used in this guideline; leave it empty.");

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.details.split('\n'),
              QStringList({
                  "Error, BIG03, which the program leaves empty; it cannot be changed here, both invoice sets, partner "
                  "guideline: BIG03 is mandatory but empty; fill it in.",
                  "Error, ITD01 \"01\", written by the program, which cannot be changed here, both invoice sets, "
                  "partner guideline: ITD01 holds the code \"01\", which this guideline does not allow here; use 05 "
                  "or 14.",
                  "Error, Terms description, both invoice sets, partner guideline: ITD12 is marked not used in this "
                  "guideline; leave it empty.",
                  "Error, segment ISS, written by the program, which cannot be changed here, both invoice sets, "
                  "partner guideline: Segment ISS is marked not used in this guideline; remove it.",
              }));
    EXPECT_EQ(Marked(*window), std::vector<QString>{"txtTermsDesc"});
    EXPECT_EQ(window->focusWidget(), Field("txtTermsDesc"));

    Field("txtTermsDesc")->setText("");
    EXPECT_EQ(Marked(*window), std::vector<QString>{});
}

// Where each box's text lands in the written file is where the invoice map
// says, and nowhere else: a unique marker is typed into every box (a date
// into the shipped date, which is converted), Generate is pressed and the
// file is read back element by element. A box the map does not name must
// not show up at all.
TEST_F(GenerateTest, EveryBoxLandsWhereTheInvoiceMapSaysAndNowhereElse)
{
    using kestrane::MapCondition;
    using kestrane::MapRow;
    using kestrane::ValueSource;

    // A place in one invoice set: the segment's id, its occurrence in the
    // set (an N1 loop's or a line's number, the segments of each kind
    // standing in one loop only) and the element's position.
    using Place = std::tuple<std::string, std::uint32_t, int>;
    const auto placeOf = [](const MapRow& row, std::uint32_t line) {
        const edi::SegmentPath path
            = line > 0 ? kestrane::LinePath(row.segment, line) : edi::SegmentPath::Parse(row.segment);
        const std::string& text = path.Text();
        const std::string segment = text.substr(text.rfind('\\') + 1);
        const std::string loop = text.substr(0, text.find_first_of("(\\"));
        const std::uint32_t occurrence = text.find('\\') == std::string::npos ? 1 : path.LoopOccurrence(loop);
        return Place{segment, occurrence, row.position};
    };

    // A name the map gives that is no box would fail every press.
    for (const MapRow& row : kestrane::kInvoiceMap) {
        if (!row.FromField())
            continue;
        const QString name = QString::fromLatin1(row.value.data(), static_cast<qsizetype>(row.value.size()));
        const QString box = row.when == MapCondition::LineUsed ? name + "(0)" : name;
        ASSERT_NE(window->findChild<QLineEdit*>(box), nullptr)
            << "the map names " << box.toStdString() << ", which is no text box of the window";
    }

    // A marker no other contains: letters around a number of fixed width.
    std::map<QString, std::string> markers; // by objectName
    QList<QLineEdit*> boxes = window->findChildren<QLineEdit*>();
    ASSERT_GT(boxes.size(), 100u);
    std::ranges::sort(boxes, {}, [](const QLineEdit* box) { return box->objectName(); });
    const auto typeInto = [&](QLineEdit* box, std::size_t n) {
        const std::string marker = "MK" + std::to_string(1000 + n) + "Q";
        markers[box->objectName()] = marker;
        box->setText(QString::fromStdString(marker));
    };
    std::size_t n = 0;
    for (QLineEdit* box : boxes)
        if (box->objectName() != "txtTotalShipped" && box->objectName() != "txtTotal"
            && !box->objectName().startsWith("txtExtPrice"))
            typeInto(box, n++);
    // Written over by the arithmetic above, so typed last; the invoice total
    // stays as computed and is written as its cents.
    for (QLineEdit* box : boxes)
        if (box->objectName() == "txtTotalShipped" || box->objectName().startsWith("txtExtPrice"))
            typeInto(box, n++);
    Field("txtShippedDate")->setText("3/9/2031");
    markers.erase("txtShippedDate");
    // One unit on every line, so that the summary's unit (ISS02) is written with the total shipped.
    for (int r = 0; r < 8; ++r) {
        const QString unit = QString("txtUnit(%1)").arg(r);
        Field(unit)->setText("EA");
        markers.erase(unit);
    }

    // What the map says: each box's places, and the converted values' places.
    std::map<QString, std::set<Place>> expected;
    std::map<Place, std::string> converted;
    for (const MapRow& row : kestrane::kInvoiceMap) {
        // A partner's own rows are not in the sample envelope's file.
        if (!row.FromField() || row.partnerOnly)
            continue;
        const QString name = QString::fromLatin1(row.value.data(), static_cast<qsizetype>(row.value.size()));
        const bool grid = row.when == MapCondition::LineUsed;
        for (int r = grid ? 0 : -1; r < (grid ? 8 : 0); ++r) {
            // Every catalogue number holds a marker, so every line is used and written in its row's place.
            const Place place = placeOf(row, grid ? static_cast<std::uint32_t>(r + 1) : 0);
            const QString box = grid ? QString("%1(%2)").arg(name).arg(r) : name;
            const std::string text = Field(box)->text().toStdString();
            if (row.source == ValueSource::InvoiceDate)
                converted[place] = kestrane::DateToYYYYMMDD(text).value_or("?");
            else if (row.source == ValueSource::Cents)
                converted[place] = kestrane::TotalToCents(text).value_or("?");
            else
                expected[box].insert(place);
        }
    }
    ASSERT_EQ(converted.size(), 2u) << "the shipped date and the invoice total";

    const ShownMessage message = PressGenerate();
    ASSERT_EQ(message.text, "Done") << message.informative.toStdString();
    const edi::X12File file = edi::ParseX12(ReadFile(output), "810OUTPUT.x12");

    // Where each marker stands, in each set; and the converted values.
    std::vector<std::map<QString, std::set<Place>>> landed;
    std::vector<std::map<Place, std::string>> values;
    std::map<std::string, std::uint32_t> seen;
    for (const edi::X12Segment& segment : file.segments) {
        const std::string id(segment.id);
        if (id == "ST") {
            landed.emplace_back();
            values.emplace_back();
            seen.clear();
        }
        const std::uint32_t occurrence = ++seen[id];
        const auto elements = file.ElementsOf(segment);
        for (std::size_t p = 0; p < elements.size(); ++p) {
            const std::string value(elements[p].value);
            const Place place{id, occurrence, static_cast<int>(p + 1)};
            if (!values.empty())
                values.back()[place] = value;
            for (const auto& [box, marker] : markers)
                if (value.find(marker) != std::string::npos) {
                    ASSERT_FALSE(landed.empty()) << box.toStdString() << " lands in the envelope, in " << id;
                    landed.back()[box].insert(place);
                }
        }
    }
    ASSERT_EQ(landed.size(), 2u) << "two invoice sets";
    for (std::size_t set = 0; set < landed.size(); ++set) {
        SCOPED_TRACE("invoice set " + std::to_string(set + 1));
        for (const auto& [box, marker] : markers) {
            const auto want = expected.find(box);
            const auto got = landed[set].find(box);
            EXPECT_EQ(got == landed[set].end() ? std::set<Place>{} : got->second,
                      want == expected.end() ? std::set<Place>{} : want->second)
                << box.toStdString() << " (" << marker << ")";
        }
        for (const auto& [place, value] : converted)
            EXPECT_EQ(values[set][place], value) << std::get<0>(place) << std::get<2>(place);
    }
}

// The field checks know which element each field feeds, as Generate does:
// a text too long for any element, typed into every field that goes into the
// file, is marked at the same fields by the field checks and by the check of
// the written file.
TEST_F(GenerateTest, TheFieldChecksAndTheFileCheckMarkTheSameFields)
{
    const QString tooLong(300, QLatin1Char('W'));
    // The fields the map puts as typed, the used lines' for a grid column;
    // a date or an amount is converted first and refused before any check.
    std::vector<QString> fed;
    for (const kestrane::MapRow& place : kestrane::kInvoiceMap) {
        const QString name = QString::fromLatin1(place.value.data(), static_cast<qsizetype>(place.value.size()));
        if (place.source != kestrane::ValueSource::Field || place.partnerOnly)
            continue;
        if (place.when != kestrane::MapCondition::LineUsed)
            fed.push_back(name);
        else
            for (int row = 0; row < 7; ++row)
                fed.push_back(QString("%1(%2)").arg(name).arg(row));
    }
    for (const QString& name : fed)
        Field(name)->setText(tooLong);
    Field("txtTotalShipped")->setText(tooLong); // after the shipped quantities, which rewrite it
    fed.push_back("txtTotalShipped");
    std::sort(fed.begin(), fed.end());
    ASSERT_EQ(Marked(*window), fed) << "the field checks";
    for (const QString& name : fed)
        kestrane::MarkField(Field(name), {});

    PressGenerate();

    EXPECT_EQ(Marked(*window), fed) << "the check of the written file";
}

// A partner's guideline checks the file too, which is still written by the
// shipped one alone.
TEST_F(GenerateTest, APartnersGuidelineChecksTheFileWrittenByTheShippedOne)
{
    ASSERT_TRUE(window->UsePartnerGuideline(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef"));

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(ReadFile(output), ReadFile(KESTRANE_SOURCE_DIR "/tests/data/default-810.x12"));
    const QStringList lines = message.details.split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Error, Unit, line 1, both invoice sets, partner guideline: IT103 holds the code \"CA\", which "
                        "this guideline does not allow here; use EA.");
    EXPECT_EQ(message.informative,
              "The file was written, but a partner may reject it: 7 problems, marked at their fields.");
    EXPECT_EQ(window->focusWidget(), Field("txtUnit(0)"));
    EXPECT_TRUE(GenerateButton()->isEnabled()) << "an error of either guideline holds the file back";

    Field("txtQtyShipped(2)")->setText(" ");
    const QStringList both = PressGenerate().details.split('\n');
    ASSERT_EQ(both.size(), 8);
    EXPECT_EQ(both[2], "Error, Shipped, line 3, both invoice sets, both guidelines: IT102 must be a decimal number, "
                       "but it holds \" \".")
        << "what both guidelines find is listed once";

    for (int row = 0; row < 7; ++row)
        Field(QString("txtUnit(%1)").arg(row))->setText("EA");
    Field("txtQtyShipped(2)")->setText("32");
    const ShownMessage clean = PressGenerate();

    EXPECT_EQ(clean.details, "");
    EXPECT_FALSE(GenerateButton()->isEnabled());
}

} // namespace
