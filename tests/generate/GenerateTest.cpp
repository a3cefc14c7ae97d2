// The Generate command driven through the real window: press the button,
// answer the message box, read the file.
#include "form/frmKestrane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrane::frmKestrane;

std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void WriteFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What the message box showed when it was answered.
struct ShownMessage {
    bool shown = false;
    QString title;
    QString text;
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
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            seen = {true, box->windowTitle(), box->text(), box->detailedText(), box->icon(), box->standardButtons()};
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
        GenerateButton()->click();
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
    EXPECT_EQ(message.details, "") << "the default invoice is clean against the standard guideline";
    EXPECT_FALSE(GenerateButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QDir(folder->path()).entryList(QDir::Files).size(), 2) << "no temporary file is left behind";
}

TEST_F(GenerateTest, InstalledCopyReadsTheGuidelineFromShareKestrane)
{
    // PREFIX/bin/kestrane with PREFIX/share/kestrane/810_X12-4010.sef, nothing beside the program.
    const QDir prefix(folder->path());
    ASSERT_TRUE(prefix.mkpath("bin") && prefix.mkpath("share/kestrane"));
    ASSERT_TRUE(QFile::rename(guideline, prefix.filePath("share/kestrane/810_X12-4010.sef")));
    window = std::make_unique<frmKestrane>(prefix.filePath("bin"));
    window->show();

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.text, "Done");
    EXPECT_EQ(message.details, "");
}

TEST_F(GenerateTest, EditsReachBothSetsAlikeAndUnchanged)
{
    Field("txtBillToName")->setText("NEW NAME ");  // a trailing blank stays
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
        {"unused rows between used ones", {"A", "", "C", " ", "  ", "F", "", ""},
         {"002840022222", "002840044444", "002840077777"}, "CTT*3~"},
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

TEST_F(GenerateTest, AmountKeepsTheFractionOfAFinerTotal)
{
    Field("txtUnitPrice(6)")->setText("12.345");
    ASSERT_EQ(Field("txtTotal")->text(), "2554.385");

    PressGenerate();

    EXPECT_EQ(Count(ReadFile(output), "TDS*255438.5~"), 2u);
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
        if (QFileInfo(output).isFile()) {
            EXPECT_EQ(ReadFile(output), old);
        }
        EXPECT_TRUE(window->isVisible());
    }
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

TEST_F(GenerateTest, FindingsOfTheCheckNameTheFieldsThatFedThem)
{
    Field("txtCatalogNo(7)")->setText("000999999"); // row 7 used, its shipped quantity still one space
    Field("txtCatalogNo(1)")->setText("");           // so row 7 is the seventh IT1 loop in the file

    const ShownMessage message = PressGenerate();

    EXPECT_EQ(message.text, "Done");
    EXPECT_EQ(message.icon, QMessageBox::NoIcon);
    EXPECT_TRUE(message.details.contains("Shipped, line 8")) << message.details.toStdString();
    EXPECT_TRUE(message.details.contains("set 000000002")) << "findings of both sets are listed";
    EXPECT_FALSE(GenerateButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(output)) << "findings do not stop the file";
}

} // namespace
