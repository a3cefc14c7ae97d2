// A purchase order opened in the window and invoiced: what reaches the 810,
// the check of the written file, and the question before Generate replaces
// the invoice of another order that this run wrote.
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

namespace kestrane {
namespace {

using testing::Count;
using testing::ModalAnswers;
using testing::Press;
using testing::ReadFile;
using testing::SeenMessage;
using testing::ShownToolTip;

class FlipGenerateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        output = folder.filePath("810OUTPUT.x12");
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                                folder.filePath("810_X12-4010.sef")));
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
    }

    QLineEdit* Field(const char* name) const { return window->findChild<QLineEdit*>(name); }
    QPushButton* GenerateButton() const { return window->findChild<QPushButton*>("cmdGenerate"); }

    // Opens a fixture and types what the PO cannot know.
    void Flip(const char* fixture, const char* invoiceNo = "INV-1")
    {
        FlipFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + fixture, invoiceNo);
    }

    // The same for the file at path, answering its pick list with answers.
    void FlipFile(const QString& path, const char* invoiceNo = "INV-1", std::deque<ModalAnswers::Answer> answers = {})
    {
        ModalAnswers().Run([&] { window->OpenPurchaseOrder(path); }, std::move(answers));
        Field("txtInvoiceNo")->setText(invoiceNo);
        Field("txtShippedDate")->setText("12/11/1997");
        Field("txtRoutingDesc")->setText("OUR TRUCK");
    }

    std::vector<SeenMessage> Generate(std::deque<ModalAnswers::Answer> answers = {})
    {
        return ModalAnswers().Run([&] { GenerateButton()->click(); }, std::move(answers));
    }

    QTemporaryDir folder;
    QString output;
    std::unique_ptr<frmKestrane> window;
};

TEST_F(FlipGenerateTest, TheInvoiceCarriesThePurchaseOrderAndChecksClean)
{
    Flip("po-plain.x12");
    const std::vector<SeenMessage> seen = Generate();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(seen[0].details, "") << "the PO carried everything the invoice needs";
    const std::string file = ReadFile(output);
    EXPECT_EQ(Count(file, "BIG*19971211*INV-1**4500012345~\r\n"), 2u);
    // N103 is the invoice's "9" whatever the PO's D-U-N-S qualifier was.
    EXPECT_EQ(Count(file, "N1*ST*BUYSNACKS PORT*9*1223334445~\r\nN3*1000 N. SAMPLE HIGHWAY~\r\nN4*ATHENS*GA*30603~"),
              2u);
    EXPECT_EQ(Count(file, "N1*BT*BUYSNACKS*9*122333444~\r\n"), 2u);
    EXPECT_EQ(Count(file, "N1*RE*FOODSELLER*9*12345QQQQ~\r\n"), 2u) << "remit-to stays the supplier's";
    EXPECT_EQ(Count(file, "ITD*01*3*1**15**30*****1/15 NET 30~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**16*CA*12.34**UA*002840022222~\r\nPID*F****CRUNCHY CHIPS LSS~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**13*CA*12.5**UA*5012345678900~\r\nPID*F****NACHO CHIPS LSS~\r\n"), 2u);
    EXPECT_EQ(Count(file, "IT1**2*EA*3**UA*002840044444~\r\nPID*F****POTATO CHIPS~\r\n"), 2u);
    EXPECT_EQ(Count(file, "TDS*36594~\r\n"), 2u);
    EXPECT_EQ(Count(file, "ISS*31*CA~\r\n"), 2u);
    EXPECT_EQ(Count(file, "CAD*****OUR TRUCK~\r\n"), 2u);
    EXPECT_EQ(Count(file, "CTT*3~\r\n"), 2u);
}

TEST_F(FlipGenerateTest, AFlipEnablesGenerateAgainAndReplacingAnotherOrdersInvoiceAsksFirst)
{
    Generate(); // the sample invoice, PO A99999-01
    const std::string sample = ReadFile(output);
    ASSERT_FALSE(sample.empty());
    EXPECT_FALSE(GenerateButton()->isEnabled());

    Flip("po-plain.x12");
    EXPECT_TRUE(GenerateButton()->isEnabled()) << "a flip starts a new invoice";

    std::vector<SeenMessage> seen = Generate({Press("Cancel")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith("810OUTPUT.x12 holds the invoice for PO A99999-01, written at "))
        << seen[0].text.toStdString();
    EXPECT_TRUE(seen[0].text.endsWith("Replace it with the invoice for PO 4500012345?")) << seen[0].text.toStdString();
    EXPECT_EQ(seen[0].buttons, QStringList({"Replace", "Cancel"}));
    EXPECT_EQ(ReadFile(output), sample) << "Cancel writes nothing";
    EXPECT_TRUE(GenerateButton()->isEnabled());

    seen = Generate({Press("Replace")});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, "Done");
    EXPECT_EQ(Count(ReadFile(output), "BIG*19971211*INV-1**4500012345~"), 2u);

    // The same order again is a corrected invoice for it: no question.
    Flip("po-plain.x12", "INV-2");
    seen = Generate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_EQ(Count(ReadFile(output), "BIG*19971211*INV-2**4500012345~"), 2u);
}

// A copy of a fixture in the test's folder, with every BEG03 (the PO number) emptied.
QString WithoutPONumbers(const QTemporaryDir& folder, const char* fixture, const QString& name)
{
    QString text = QString::fromStdString(ReadFile(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + fixture));
    text.replace(QRegularExpression(QStringLiteral("BEG\\*00\\*SA\\*[^*]*\\*")), QStringLiteral("BEG*00*SA**"));
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

ModalAnswers::Answer PickOrder(int row)
{
    return [row](QWidget* modal) {
        auto* list = modal->findChild<QTreeView*>("lstPurchaseOrders");
        ASSERT_NE(list, nullptr) << "no pick list";
        list->setCurrentIndex(list->model()->index(row, 0));
        static_cast<QDialog*>(modal)->accept();
    };
}

// Orders are told apart by where they come from (the file, and the order's
// place in it) as well as by their PO number, so two orders that both lack
// one are two orders; the invoice typed by hand is an order of its own.
TEST_F(FlipGenerateTest, ReplacingTheInvoiceOfAnotherOrderWithoutAPONumberAsksFirst)
{
    struct Case {
        const char* what;
        std::function<void(FlipGenerateTest&)> first;
        std::function<void(FlipGenerateTest&)> second;
        bool asks;
        std::vector<const char*> named = {}; // what the question names, so the clerk can tell them apart
    };
    const QString a = WithoutPONumbers(folder, "po-plain.x12", "a.x12");
    const QString b = WithoutPONumbers(folder, "po-plain.x12", "b.x12");
    const QString two = WithoutPONumbers(folder, "po-two.x12", "two.x12");
    const std::vector<Case> cases = {
        {"two files, neither with a PO number",
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) { t.FlipFile(b, "INV-2"); },
         true,
         {"from a.x12, written", "from b.x12?"}},
        {"two orders of one file, neither with a PO number",
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(0)}); },
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(1)}); },
         true,
         {"from two.x12 (order 1 of 2), written", "from two.x12 (order 2 of 2)?"}},
        {"the invoice typed by hand without a PO number, then an order without one",
         [](FlipGenerateTest& t) { t.Field("txtPONumber")->setText(""); },
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         true,
         {"without a PO number, written", "from a.x12?"}},
        {"an order without a PO number, then the same file rewritten since",
         [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) {
             QFile file(a);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
             file.close();
             t.FlipFile(a, "INV-2");
         },
         true,
         {"from a.x12, written", "from a.x12?"}},
        {"the same order without a PO number opened again", [&](FlipGenerateTest& t) { t.FlipFile(a); },
         [&](FlipGenerateTest& t) { t.FlipFile(a, "INV-2"); }, false},
        {"the same order of a file of two opened again",
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-1", {PickOrder(1)}); },
         [&](FlipGenerateTest& t) { t.FlipFile(two, "INV-2", {PickOrder(1)}); }, false},
        {"the invoice typed by hand, corrected", [](FlipGenerateTest& t) { t.Field("txtPONumber")->setText(""); },
         [](FlipGenerateTest& t) { t.Field("txtQty(0)")->setText("17"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(output);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        c.first(*this);
        ASSERT_EQ(Generate().size(), 1u);
        const std::string first = ReadFile(output);
        ASSERT_FALSE(first.empty());
        c.second(*this);
        GenerateButton()->setEnabled(true); // a clean file disables it; a correction is pressed again

        std::vector<SeenMessage> seen = Generate({Press("Cancel")});
        ASSERT_FALSE(seen.empty());
        if (!c.asks) {
            EXPECT_EQ(seen[0].text, "Done");
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.startsWith("810OUTPUT.x12 holds the invoice for an order without a PO number"))
            << seen[0].text.toStdString();
        for (const char* name : c.named)
            EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8(name))) << name << ": " << seen[0].text.toStdString();
        EXPECT_EQ(seen[0].buttons, QStringList({"Replace", "Cancel"}));
        EXPECT_EQ(ReadFile(output), first) << "Cancel writes nothing";

        seen = Generate({Press("Replace")});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, "Done");
        EXPECT_NE(ReadFile(output), first);
    }
}

// Every label of every message box shows its text as it stands: what the
// clerk typed, quoted in the details and the tooltips, is never read as markup.
TEST_F(FlipGenerateTest, TheMessagesShowWhatWasTypedAsPlainText)
{
    // A field takes no ">" (the composite separator), so the markup typed is
    // an entity, which rich text would show as "<"; and two blanks to keep.
    const QString typed = QStringLiteral("&lt;h1&gt;Invoice  sent");
    Flip("po-plain.x12");
    Field("txtQtyShipped(0)")->setText(typed);
    QLineEdit* shipped = Field("txtQtyShipped(0)");
    ASSERT_TRUE(shipped->accessibleDescription().contains(typed)) << shipped->accessibleDescription().toStdString();
    EXPECT_EQ(ShownToolTip(shipped), shipped->accessibleDescription()) << "a field check's tooltip";

    std::vector<std::pair<QString, Qt::TextFormat>> labels;
    QString details;
    QString informative;
    const auto keep = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        informative += box->informativeText();
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                labels.emplace_back(label->text(), label->textFormat());
        for (const QTextEdit* edit : box->findChildren<QTextEdit*>())
            details += edit->toPlainText();
        box->button(QMessageBox::Ok)->click();
    };
    ModalAnswers().Run([&] { GenerateButton()->click(); }, {keep});

    EXPECT_FALSE(informative.isEmpty()) << "the count of problems";
    EXPECT_TRUE(details.contains(typed)) << details.toStdString();
    EXPECT_EQ(ShownToolTip(shipped), shipped->accessibleDescription()) << "a finding's tooltip";
    ASSERT_GE(labels.size(), 2u) << "the text and the informative text";
    for (const auto& [text, format] : labels)
        EXPECT_EQ(format, Qt::PlainText) << text.toStdString();

    // The question before replacing another order's invoice quotes its PO number.
    labels.clear();
    shipped->setText("16");
    Field("txtPONumber")->setText(typed);
    ModalAnswers().Run([&] { GenerateButton()->click(); }, {[&](QWidget* modal) {
                           for (const QLabel* label : modal->findChildren<QLabel*>())
                               if (!label->text().isEmpty())
                                   labels.emplace_back(label->text(), label->textFormat());
                           Press("Cancel")(modal);
                       }});
    ASSERT_FALSE(labels.empty());
    EXPECT_TRUE(labels.front().first.contains(typed)) << labels.front().first.toStdString();
    for (const auto& [text, format] : labels)
        EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
}

TEST_F(FlipGenerateTest, AFileThatIsNoLongerThisRunsIsReplacedWithoutAQuestion)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"removed", [&] { ASSERT_TRUE(QFile::remove(output)); }},
        {"written by another program since",
         [&] {
             QFile other(output);
             ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
             other.write("written elsewhere");
             ASSERT_TRUE(
                 other.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& [what, disturb] : cases) {
        SCOPED_TRACE(what);
        window = std::make_unique<frmKestrane>(folder.path());
        window->show();
        Generate();
        Flip("po-plain.x12");
        disturb();
        const std::vector<SeenMessage> seen = Generate();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "Done");
        EXPECT_EQ(Count(ReadFile(output), "4500012345~"), 2u);
    }
}

TEST_F(FlipGenerateTest, WhatThePurchaseOrderLacksShowsAsTheFieldsProblems)
{
    // No ship-to at all, a remit-to without an address, lines without an EAN:
    // written as they stand, and the check names the fields.
    Flip("po-many-lines.x12");
    const std::vector<SeenMessage> seen = Generate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Done");
    EXPECT_TRUE(seen[0].details.contains("Ship-to address")) << seen[0].details.toStdString();
    EXPECT_TRUE(seen[0].details.contains("Remit-to address")) << seen[0].details.toStdString();
    const std::string file = ReadFile(output);
    EXPECT_EQ(Count(file, "N1*RE*FOODSELLER EAST*9*987654321~\r\nN3~\r\nN4*ATLANTA*GA*30301~"), 2u);
    EXPECT_EQ(Count(file, "IT1**9*EA*1.5**UA~\r\nPID*F****ITEM 9~"), 2u);
    EXPECT_EQ(Count(file, "CTT*8~"), 2u);
}

} // namespace
} // namespace kestrane
