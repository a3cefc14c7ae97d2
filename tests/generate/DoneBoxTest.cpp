// The "Done" box as the desktop shows it: wide enough for its whole title
// beside the title bar's icon and buttons, and a line of its text (the path
// the file went to) on one line where the screen allows.
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kestrane {
namespace {

// What a title bar takes besides the title: the window's icon and three
// buttons at the usual sizes. The 151-pixel box that showed "Ke... ne" had
// about this much and no more.
constexpr int kTitleBarControls = 150;

struct DoneBox {
    QString title;
    int width = 0;
    int titleWidth = 0;
    QString longestLine;
    int longestLineWidth = 0;
    int lineRoom = 0; // the width of the label that holds the longest line
};

DoneBox PressGenerate(frmKestrane& window)
{
    DoneBox seen;
    testing::ModalAnswers().Run(
        [&] { window.findChild<QPushButton*>("cmdGenerate")->click(); }, {[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Done");
            seen.title = box->windowTitle();
            seen.width = box->width();
            seen.titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(seen.title);
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                    const int advance = label->fontMetrics().horizontalAdvance(line);
                    if (advance > seen.longestLineWidth) {
                        seen.longestLine = line;
                        seen.longestLineWidth = advance;
                        seen.lineRoom = label->contentsRect().width();
                    }
                }
            }
            box->button(QMessageBox::Ok)->click();
        }});
    return seen;
}

TEST(DoneBox, ShowsItsWholeTitleAndThePathOnOneLine)
{
    struct Case {
        const char* what;
        bool installed; // an installed copy writes into the documents and names the path
    };
    for (const Case c : {Case{"beside the program", false}, Case{"into the documents", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        const QDir root(prefix.path());
        const QString programFolder = c.installed ? root.filePath("bin") : root.path();
        const QString guideline
            = c.installed ? root.filePath("share/kestrane/810_X12-4010.sef") : root.filePath("810_X12-4010.sef");
        ASSERT_TRUE(root.mkpath(programFolder) && root.mkpath(QFileInfo(guideline).path()));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef", guideline));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            if (!savedConfig.isNull())
                qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");

        frmKestrane window(programFolder);
        window.show();
        const DoneBox box = PressGenerate(window);

        EXPECT_EQ(box.title, "Kestrane");
        EXPECT_GE(box.width, box.titleWidth + kTitleBarControls) << "the title bar would cut \"Kestrane\"";
        if (c.installed) {
            EXPECT_TRUE(box.longestLine.contains(home.filePath("Documents/Kestrane/810OUTPUT.x12")))
                << box.longestLine.toStdString();
        }
        EXPECT_GE(box.lineRoom, box.longestLineWidth)
            << "\"" << box.longestLine.toStdString() << "\" is broken over two lines";
    }
}

// A box with an icon keeps its text in a column of its own beside the icon;
// that column, not the gap beside the icon, gets the room of the longest line,
// so a warning reads in lines, not a word a line.
TEST(MessageBox, AWarningsTextHasTheRoomOfItsLongestLine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(
        QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef", folder.filePath("810_X12-4010.sef")));
    // An order cut short: refused with a warning of one long sentence.
    QFile order(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12"));
    ASSERT_TRUE(order.open(QIODevice::ReadOnly));
    const QString cut = folder.filePath("cut.x12");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(order.read(656));
    out.close();

    frmKestrane window(folder.path());
    window.show();
    int room = 0, wanted = 0;
    testing::ModalAnswers().Run([&] { window.OpenPurchaseOrder(cut); }, {[&](QWidget* modal) {
                                    auto* box = qobject_cast<QMessageBox*>(modal);
                                    ASSERT_NE(box, nullptr);
                                    EXPECT_EQ(box->icon(), QMessageBox::Warning);
                                    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
                                    ASSERT_NE(label, nullptr);
                                    for (const QString& line : label->text().split(QLatin1Char('\n')))
                                        wanted = std::max(wanted, label->fontMetrics().horizontalAdvance(line));
                                    wanted = std::min(wanted, box->screen()->availableGeometry().width() * 8 / 10);
                                    room = label->contentsRect().width();
                                    box->button(QMessageBox::Ok)->click();
                                }});
    EXPECT_GE(room, wanted) << "the warning's text is squeezed beside its icon";
}

} // namespace
} // namespace kestrane
