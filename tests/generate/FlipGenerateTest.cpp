// A purchase order opened in the window and invoiced: what reaches the 810,
// the check of the written file, and the question before Generate replaces
// the invoice of another order that this run wrote.
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        ModalAnswers().Run(
            [&] { window->OpenPurchaseOrder(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + fixture); });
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
