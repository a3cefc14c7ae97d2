// What makes the window usable without a menu bar: F1's help with every key
// the window answers, the Ctrl+O dialog shown whole, and the window's role as
// assistive technology sees it.
#include "form/frmKestrane.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/WindowDriving.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace kestrane {
namespace {

using testing::Box;
using testing::ModalAnswers;
using testing::OpenWindow;

// Presses F1 in the window's focused field and waits, with a deadline, for the help to show.
QWidget* PressF1(QWidget* window)
{
    QTest::keyClick(Box(window, "txtPONumber"), Qt::Key_F1);
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmHelp") && w->isVisible())
                return w;
        QTest::qWait(10);
    }
    ADD_FAILURE() << "F1 showed no help window within 5 s";
    return nullptr;
}

QString HelpText(QWidget* help)
{
    auto* text = help ? help->findChild<QTextBrowser*>(QStringLiteral("txtHelp")) : nullptr;
    EXPECT_NE(text, nullptr) << "the help has no text";
    // As a reader sees it: a command kept on one line by no-break spaces reads with plain ones.
    return text ? text->toPlainText().replace(QChar(0x00A0), QLatin1Char(' ')) : QString();
}

// Closes every help window, so the next test finds only its own.
void CloseHelp()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmHelp"))
            w->close();
}

TEST(Help, F1ShowsEveryShortcutOfTheWindow)
{
    auto window = OpenWindow();
    QWidget* help = PressF1(window.get());
    const QString text = HelpText(help);
    const auto shortcuts = window->findChildren<QShortcut*>();
    // Ctrl+O and F1 itself, at least; later keys join the same table.
    EXPECT_GE(shortcuts.size(), 2);
    for (const QShortcut* shortcut : shortcuts) {
        EXPECT_FALSE(shortcut->keys().isEmpty());
        for (const QKeySequence& key : shortcut->keys()) {
            const QString name = key.toString(QKeySequence::NativeText);
            EXPECT_TRUE(text.contains(name)) << "the help does not name " << name.toStdString();
        }
    }
    // F1 again brings the same help forward, not a second one.
    EXPECT_EQ(PressF1(window.get()), help);
    int helps = 0;
    for (const QWidget* w : QApplication::topLevelWidgets())
        helps += w->objectName() == QLatin1String("frmHelp");
    EXPECT_EQ(helps, 1);
}

TEST(Help, TellsWhereTheFileGoesTheManPagesTheVersionAndTheLicence)
{
    const QStringList always{
        QStringLiteral("810OUTPUT.x12"),      QStringLiteral("man kestrane"),
        QStringLiteral("man kestrane-check"), QStringLiteral("Kestrane " KESTRANE_VERSION),
        QStringLiteral("MIT licence"),        QStringLiteral("Copyright (c) 2026 The Kestrane developers")};
    const QString documents = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("Kestrane"));
    {
        SCOPED_TRACE("unpacked: beside the program, else the documents");
        auto window = OpenWindow();
        const QString text = HelpText(PressF1(window.get()));
        for (const QString& what : always + QStringList{QCoreApplication::applicationDirPath(), documents})
            EXPECT_TRUE(text.contains(what)) << "the help does not say " << what.toStdString();
        CloseHelp();
    }
    {
        SCOPED_TRACE("installed: the documents only");
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        const QDir root(prefix.path());
        ASSERT_TRUE(root.mkpath("bin") && root.mkpath("share/kestrane"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/810_X12-4010.sef",
                                root.filePath("share/kestrane/810_X12-4010.sef")));
        auto window = std::make_unique<frmKestrane>(root.filePath("bin"));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const QString text = HelpText(PressF1(window.get()));
        for (const QString& what : always + QStringList{documents})
            EXPECT_TRUE(text.contains(what)) << "the help does not say " << what.toStdString();
        EXPECT_FALSE(text.contains(root.filePath("bin"))) << "an installed copy never writes beside itself";
        CloseHelp();
    }
}

// Qt's own file dialog, in its detail view, shows every column whole and
// inside the list: no header is narrower than its caption or its widest
// entry, and none runs past the right edge.
TEST(OpenDialog, TheCtrlODialogCutsNoColumn)
{
    // A folder of its own, read afresh: a folder the dialog has read before would not be read again.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"po-plain.x12", "po-two.x12"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRANE_SOURCE_DIR "/tests/data/") + name, folder.filePath(name)));
    // The dialog restores the column sizes it saved last time in Qt's own
    // settings; a fresh folder of them shows what a first run shows.
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const QString savedPath = QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const auto restore
        = qScopeGuard([&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, savedPath); });
    auto window = OpenWindow();
    bool checked = false;
    ModalAnswers().Run(
        [&] { QTest::keyClick(Box(window.get(), "txtPONumber"), Qt::Key_O, Qt::ControlModifier); },
        {[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(list, nullptr);
            ASSERT_NE(model, nullptr);
            // The folder is read in the background; wait, with a deadline, until
            // it has been and its two files are the list's rows. The model also
            // says when it has read the folder the dialog opened on, which may
            // come after the switch, so only this folder's signal counts.
            bool loaded = false;
            QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, [&](const QString& path) {
                loaded = loaded || QFileInfo(path) == QFileInfo(folder.path());
            });
            dialog->setDirectory(folder.path());
            const auto shown = [&] { return loaded && model->rowCount(list->rootIndex()) == 2; };
            QDeadlineTimer deadline(10000);
            while (!shown() && !deadline.hasExpired())
                QTest::qWait(10);
            ASSERT_TRUE(loaded) << "the dialog did not read the folder within 10 s";
            ASSERT_EQ(model->rowCount(list->rootIndex()), 2) << "the list does not show the folder's two files";
            // The header lays its sections out after the rows arrive.
            const auto fits = [list] {
                const QHeaderView* header = list->header();
                const int last = header->logicalIndex(header->count() - 1);
                return header->sectionViewportPosition(last) + header->sectionSize(last) <= list->viewport()->width()
                       && header->sectionSize(last) >= header->sectionSizeHint(last);
            };
            deadline.setRemainingTime(5000);
            while (!fits() && !deadline.hasExpired())
                QTest::qWait(10);
            QHeaderView* header = list->header();
            int right = 0;
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QString caption = list->model()->headerData(column, Qt::Horizontal).toString();
                SCOPED_TRACE(caption.toStdString());
                EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
                // Public in the base class; the tree view's own measures the entries shown.
                EXPECT_GE(header->sectionSize(column),
                          static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column));
                right = std::max(right, header->sectionViewportPosition(column) + header->sectionSize(column));
            }
            EXPECT_LE(right, list->viewport()->width()) << "a column runs past the list's right edge";
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
            checked = true;
            dialog->reject();
        }});
    EXPECT_TRUE(checked);
}

TEST(Accessibility, TheWindowIsAFrameToAssistiveTechnology)
{
    auto window = OpenWindow();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(accessible, nullptr);
    // AT-SPI names QAccessible::Window "frame"; a plain widget's Client becomes "filler".
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle());
    // The fields stay reachable below it.
    EXPECT_GT(accessible->childCount(), 0);
}

} // namespace
} // namespace kestrane
