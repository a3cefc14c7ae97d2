// The test helper that answers dialogs: an answer is given in the dialog's own
// loop, nested dialogs in order, and an answer that leaves its dialog open
// fails the test instead of hanging it; Qt's own settings stay in the
// process's temporary configuration folder.
#include "tests/support/ModalAnswers.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using testing::ModalAnswers;
using testing::Press;

// The failures the statement reported, without failing this test.
std::vector<std::string> FailuresOf(const std::function<void()>& statement)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        statement();
    }
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i)
        if (results.GetTestPartResult(i).failed())
            failures.push_back(results.GetTestPartResult(i).message());
    return failures;
}

TEST(ModalAnswers, AnAnswerThatLeavesItsDialogOpenFailsInsteadOfHanging)
{
    struct Case {
        const char* name;
        ModalAnswers::Answer answer;
    };
    const std::vector<Case> cases = {
        {"an answer that does nothing", [](QWidget*) {}},
        // Its Open button refuses a file that is not there and says so in a box of its own.
        {"a file dialog accepted on a missing file",
         [](QWidget* modal) {
             auto* dialog = qobject_cast<QFileDialog*>(modal);
             ASSERT_NE(dialog, nullptr);
             dialog->selectFile(QStringLiteral("/nonexistent/po.x12"));
             static_cast<QDialog*>(dialog)->accept(); // as its Open button does
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const auto failures = FailuresOf([&] {
            ModalAnswers().Run(
                [&] {
                    QFileDialog dialog(nullptr, QStringLiteral("Left open"));
                    dialog.setOption(QFileDialog::DontUseNativeDialog);
                    dialog.setFileMode(QFileDialog::ExistingFile);
                    result = dialog.exec();
                },
                {c.answer});
        });
        EXPECT_EQ(result, QDialog::Rejected);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("the answer to the dialog \"Left open\" left it open"), std::string::npos)
            << failures[0];
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Events that run between a dialog's show() and its loop (here a wait) must
// not receive the answer: closed before its loop starts, exec() would never return.
TEST(ModalAnswers, AnAnswerComesFromTheDialogsOwnLoop)
{
    int result = -1;
    ModalAnswers().Run(
        [&] {
            QDialog dialog;
            dialog.setModal(true);
            dialog.show();
            QTest::qWait(100);
            result = dialog.exec();
        },
        {[](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); }});
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(ModalAnswers, NestedDialogsAreAnsweredInOrder)
{
    std::vector<std::string> order;
    int outer = -1;
    QMessageBox::StandardButton inner = QMessageBox::NoButton;
    const auto seen = ModalAnswers().Run(
        [&] {
            QDialog dialog;
            dialog.setWindowTitle("Outer");
            auto* ask = new QPushButton("Ask", &dialog);
            QObject::connect(ask, &QPushButton::clicked, &dialog,
                             [&] { inner = QMessageBox::question(&dialog, "Inner", "Replace it?"); });
            outer = dialog.exec();
        },
        {[&](QWidget* modal) {
             order.push_back(modal->windowTitle().toStdString());
             modal->findChild<QPushButton*>()->click();
             static_cast<QDialog*>(modal)->accept();
         },
         [&](QWidget* modal) {
             order.push_back(modal->windowTitle().toStdString());
             Press("&Yes")(modal);
         }});
    EXPECT_EQ(order, (std::vector<std::string>{"Outer", "Inner"}));
    EXPECT_EQ(inner, QMessageBox::Yes);
    EXPECT_EQ(outer, QDialog::Accepted);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Replace it?");
}

// A file dialog saves its settings when it goes: into this process's own
// configuration folder, where no parallel run waits on its lock.
TEST(QtSettings, StayInTheProcessesOwnConfiguration)
{
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const QString file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(QString::fromLocal8Bit(config)).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

} // namespace
} // namespace kestrane
