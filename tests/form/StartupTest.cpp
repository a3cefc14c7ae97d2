// Start-up: what kestrane's command line asks for, read before Qt sees it,
// the purchase order it opens in the window, and the program's own icon.
#include "form/Startup.h"

#include "form/FieldMarker.h"
#include "form/frmKestrane.h"
#include "partner/AckMatch.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestrane {
namespace {

using Action = StartupRequest::Action;

TEST(StartupCommandLine, OnlyKestranesOwnOptionsAreAccepted)
{
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        std::string refusalNames; // part of the refusal, for Refuse
        std::string partner = {}; // the partner's guideline asked for
    };
    const Case cases[] = {
        {{}, Action::OpenWindow, ""},
        {{"--help"}, Action::ShowHelp, ""},
        {{"-h"}, Action::ShowHelp, ""},
        {{"--version"}, Action::ShowVersion, ""},
        {{"--version", "-qwindowtitle"}, Action::ShowVersion, ""},
        // Qt's own options would change the window if they reached QApplication.
        {{"-qwindowtitle", "X"}, Action::Refuse, "-qwindowtitle"},
        {{"-qwindowgeometry", "300x200+5+5"}, Action::Refuse, "-qwindowgeometry"},
        {{"-style", "fusion"}, Action::Refuse, "-style"},
        {{"-reverse"}, Action::Refuse, "-reverse"},
        {{"-platform", "offscreen"}, Action::Refuse, "-platform"},
        {{"--help-all"}, Action::Refuse, "--help-all"},
        {{"--versions"}, Action::Refuse, "--versions"},
        {{"-"}, Action::Refuse, "-"},
        {{"-reverse", "--help"}, Action::Refuse, "-reverse"},
        // A partner's guideline adds to the checks; it takes one path, once.
        {{"--partner-guideline", "partner.sef"}, Action::OpenWindow, "", "partner.sef"},
        {{"--partner-guideline=/srv/edi/partner 810.sef"}, Action::OpenWindow, "", "/srv/edi/partner 810.sef"},
        {{"--partner-guideline", "-odd name.sef"}, Action::OpenWindow, "", "-odd name.sef"},
        {{"--partner-guideline"}, Action::Refuse, "needs the path"},
        {{"--partner-guideline="}, Action::Refuse, "needs the path"},
        {{"--partner-guideline", "a.sef", "--partner-guideline", "b.sef"}, Action::Refuse, "given twice"},
        {{"--partner-guideline", "a.sef", "PO.x12"}, Action::OpenWindow, "", "a.sef"},
        {{"--partner-guideline", "a.sef", "--help"}, Action::ShowHelp, ""},
        {{"--guideline", "a.sef"}, Action::Refuse, "--guideline"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(argument) + " ";
        SCOPED_TRACE("kestrane " + shown);

        const StartupRequest request = ReadCommandLine(c.arguments);

        EXPECT_EQ(request.action, c.action);
        if (c.action == Action::Refuse) {
            EXPECT_NE(request.refusal.find(c.refusalNames), std::string::npos) << request.refusal;
        }
        if (c.action == Action::OpenWindow) {
            EXPECT_EQ(request.partnerGuideline, c.partner);
        }
    }
}

TEST(StartupCommandLine, OnePurchaseOrderFileIsTaken)
{
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        std::string said; // the file to open, or a part of the refusal
    };
    const Case cases[] = {
        {{"PO.x12"}, Action::OpenWindow, "PO.x12"},
        {{"/orders/PO 7.edi"}, Action::OpenWindow, "/orders/PO 7.edi"},
        {{"PO.x12", "--version"}, Action::ShowVersion, ""},
        {{"PO.x12", "PO2.x12"}, Action::Refuse, "\"PO.x12\" and \"PO2.x12\""},
        {{"PO.x12", "-reverse"}, Action::Refuse, "-reverse"},
        {{"-"}, Action::Refuse, "unknown option -."},
        {{""}, Action::Refuse, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? std::string(c.arguments[0]) + " " + c.arguments[1] : c.arguments[0]);
        const StartupRequest request = ReadCommandLine(c.arguments);
        EXPECT_EQ(request.action, c.action);
        if (c.action == Action::OpenWindow) {
            EXPECT_EQ(request.purchaseOrder, c.said);
        }
        if (c.action == Action::Refuse) {
            EXPECT_NE(request.refusal.find(c.said), std::string::npos) << request.refusal;
        }
    }
}

TEST(StartupWindow, OpensTheCommandLinesPurchaseOrderOnceTheWindowIsUp)
{
    for (const bool withOrder : {true, false}) {
        SCOPED_TRACE(withOrder ? "with a purchase order" : "without");
        frmKestrane window;
        StartupRequest request;
        if (withOrder)
            request.purchaseOrder = KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12";
        ShowStartupWindow(window, request);
        EXPECT_TRUE(window.isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(window.findChild<QLineEdit*>("txtPONumber")->text(), withOrder ? "4500012345" : "A99999-01");
    }
}

TEST(StartupWindow, AddsThePartnersGuidelineBeforeThePurchaseOrder)
{
    frmKestrane window;
    StartupRequest request;
    request.partnerGuideline = KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef";
    request.purchaseOrder = KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12";
    ShowStartupWindow(window, request);
    QCoreApplication::processEvents();

    EXPECT_EQ(window.findChild<QLineEdit*>("txtPONumber")->text(), "4500012345");
    // The order's first line comes in cases, its third in eaches, which is all this partner takes.
    EXPECT_TRUE(IsMarked(window.findChild<QLineEdit*>("txtUnit(0)")));
    EXPECT_FALSE(IsMarked(window.findChild<QLineEdit*>("txtUnit(2)")));
}

// A file name is bytes: one that is not UTF-8 reaches the file as the
// system named it, and only a message shows it with replacement characters.
TEST(StartupWindow, OpensFilesWhoseNamesAreNotUtf8)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = QFile::encodeName(folder.path()).toStdString();
    const std::string order = dir + "/po-\xff\xfe.x12";
    const std::string partner = dir + "/partner-\xe9.sef";
    std::filesystem::copy_file(KESTRANE_SOURCE_DIR "/tests/data/po-plain.x12", order);
    std::filesystem::copy_file(KESTRANE_SOURCE_DIR "/tests/data/partner-ea-810.sef", partner);
    {
        frmKestrane window;
        // As the command line gives them.
        const std::vector<const char*> arguments = {"--partner-guideline", partner.c_str(), order.c_str()};
        const StartupRequest request = ReadCommandLine(arguments);
        ASSERT_EQ(request.action, Action::OpenWindow);
        EXPECT_EQ(request.purchaseOrder, order);
        EXPECT_EQ(request.partnerGuideline, partner);
        const auto seen = testing::ModalAnswers().Run([&] {
            ShowStartupWindow(window, request);
            QCoreApplication::processEvents();
        });
        for (const testing::SeenMessage& message : seen)
            ADD_FAILURE() << message.text.toStdString();
        EXPECT_EQ(window.findChild<QLineEdit*>("txtPONumber")->text(), "4500012345");
        EXPECT_TRUE(IsMarked(window.findChild<QLineEdit*>("txtUnit(0)"))) << "the partner's guideline is in use";
    }
    {
        // A name that names no file says so, shown as well as it can be.
        frmKestrane window;
        StartupRequest request;
        request.purchaseOrder = dir + "/gone-\xff.x12";
        const auto seen = testing::ModalAnswers().Run([&] {
            ShowStartupWindow(window, request);
            QCoreApplication::processEvents();
        });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8("gone-\xef\xbf\xbd.x12: cannot open the purchase order: "
                                                            "No such file")))
            << seen[0].text.toStdString();
    }
}

// RunKestrane with one option, its standard output going to file (a
// descriptor it closes); -1 when file could not be opened.
int RunWithStdout(const char* option, int file)
{
    if (file < 0) {
        ADD_FAILURE() << "cannot open the file for standard output";
        return -1;
    }
    char program[] = "kestrane";
    std::string argument = option;
    char* argv[] = {program, argument.data(), nullptr};
    std::cout.flush();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const bool moved = ::dup2(file, STDOUT_FILENO) == STDOUT_FILENO;
    ::close(file);
    if (!moved) {
        ADD_FAILURE() << "cannot move standard output";
        ::close(saved);
        return -1;
    }
    const int status = RunKestrane(2, argv);
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::cout.clear();
    std::clearerr(stdout);
    return status;
}

// --help and --version on a full disk: the answer was never written, so the
// status must not say it was.
TEST(StartupCommandLine, AnAnswerThatCannotBeWrittenFails)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(RunWithStdout(option, ::open("/dev/full", O_WRONLY)), 2);
    }
}

// The help names each status --sent can print, as the log words it, and
// where the acknowledgments behind them are looked for; no line is wider
// than a terminal.
TEST(StartupCommandLine, TheHelpNamesEveryStatusOfTheSentLog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("help.txt").toStdString();
    ASSERT_EQ(RunWithStdout("--help", ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), 0);

    QFile written(QString::fromStdString(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(written.readAll());
    // A status's words may break across lines.
    const QString flowing = QString(help).replace(QLatin1Char('\n'), QLatin1Char(' '));
    using partner::SentStatus;
    for (const SentStatus status :
         {SentStatus::NotWritten, SentStatus::Awaiting, SentStatus::Overdue, SentStatus::Accepted,
          SentStatus::AcceptedWithErrors, SentStatus::PartiallyAccepted, SentStatus::Rejected}) {
        const QString word = partner::SentStatusText(status);
        EXPECT_TRUE(flowing.contains(word + QLatin1Char(',')) || flowing.contains(word + QLatin1Char(' ')))
            << word.toStdString();
    }
    EXPECT_TRUE(help.contains(QStringLiteral("Status column"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("[Files] Inbound="))) << help.toStdString();
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

TEST(StartupIcon, DrawsThePictureAtEverySizeAsked)
{
    const QIcon icon = KestraneIcon();
    ASSERT_FALSE(icon.isNull()) << "the icon picture is built into the program";
    for (const int size : {16, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // The centre is the invoice sheet, white and opaque; the corners stay clear.
        EXPECT_EQ(image.pixelColor(size / 2, size / 2).alpha(), 255);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

// The file dialog remembers its folders and column sizes in Qt's own
// settings; they go beside Kestrane's, and Kestrane's own stay where they were.
TEST(StartupSettings, QtsOwnSettingsGoUnderTheConfigFoldersKestrane)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString savedPath = QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    const auto restore = qScopeGuard([&] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, savedPath);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString ownFile = QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrane", "profiles").fileName();

    PlaceQtSettings();

    const QString qtFile = QDir(config.path()).filePath(QStringLiteral("Kestrane/QtProject.conf"));
    EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName(), qtFile);
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    EXPECT_TRUE(QFileInfo::exists(qtFile)) << "the file dialog saved nothing in " << qtFile.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(config.path()).filePath(QStringLiteral("QtProject.conf"))));
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Kestrane", "profiles").fileName(), ownFile);
}

} // namespace
} // namespace kestrane
