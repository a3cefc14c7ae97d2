// The window under a desktop theme that sets its own fonts: qt6ct, the usual
// Qt 6 theming tool outside KDE, set to DejaVu Sans 11 by a qt6ct.conf of
// this test's own. A control widget outside the form shows that the theme
// was loaded and applied; the window keeps its own font, in which every
// caption fits. Its own main: the theme is chosen, and its configuration
// written into the process's temporary home, before the QApplication exists.
#include "form/AppFont.h"
#include "form/frmKestrane.h"
#include "tests/support/CaptionFit.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/WindowDriving.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace kestrane {
namespace {

constexpr const char* kThemeFamily = "DejaVu Sans";
constexpr int kThemePointSize = 11;

bool ShowsTheThemesFont(const QWidget& widget)
{
    const QFontInfo info(widget.font());
    return info.family() == QLatin1String(kThemeFamily) && info.pointSize() == kThemePointSize;
}

// A widget that is no part of the form; it gets whatever font the theme gives
// the application. Waits, with a deadline, until the theme has applied it.
void ExpectTheThemeApplied(const QWidget& control)
{
    const QDeadlineTimer deadline(10000);
    while (!ShowsTheThemesFont(control) && !deadline.hasExpired())
        QTest::qWait(10);
    const QFontInfo info(control.font());
    EXPECT_TRUE(ShowsTheThemesFont(control))
        << "the widget outside the form shows " << info.family().toStdString() << " " << info.pointSize()
        << " pt, not the theme's " << kThemeFamily << " " << kThemePointSize
        << " pt: qt6ct is not installed or did not load (tools/dev.sh installs it)";
}

TEST(UnderQt6ct, TheWindowKeepsItsFontAndEveryCaptionFits)
{
    // As at start-up: the window is built before the theme's settings arrive.
    auto window = testing::OpenWindow();
    QLabel control(QStringLiteral("Outside the form"));
    control.show();
    ExpectTheThemeApplied(control);

    const auto* label = window->findChild<QLabel*>(QStringLiteral("Label4"));
    ASSERT_NE(label, nullptr);
    const QFontInfo info(label->font());
    EXPECT_TRUE(info.family() == QLatin1String("Liberation Sans Narrow")
                || info.family() == QLatin1String("Nimbus Sans Narrow"))
        << "the window's labels show " << info.family().toStdString();
    EXPECT_EQ(info.pointSize(), 9);

    const testing::CaptionCheck check = testing::CheckCaptions(*window);
    for (const std::string& cut : check.cut)
        ADD_FAILURE() << cut;
    EXPECT_EQ(check.checked, testing::kCaptionsOfTheWindow);
}

TEST(UnderQt6ct, AWindowOpenedLaterKeepsItsFontToo)
{
    QLabel control(QStringLiteral("Outside the form"));
    control.show();
    ExpectTheThemeApplied(control);
    auto window = testing::OpenWindow();
    const testing::CaptionCheck check = testing::CheckCaptions(*window);
    for (const std::string& cut : check.cut)
        ADD_FAILURE() << cut;
}

// qt6ct's configuration in this process's own XDG_CONFIG_HOME.
bool WriteQt6ctConfiguration()
{
    const QDir config(QFile::decodeName(qgetenv("XDG_CONFIG_HOME")));
    if (!config.mkpath(QStringLiteral("qt6ct")))
        return false;
    QFile conf(config.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    conf.write("[Appearance]\n"
               "style=Fusion\n"
               "custom_palette=false\n"
               "standard_dialogs=default\n"
               "\n"
               "[Fonts]\n"
               "general=\"DejaVu Sans,11,-1,5,50,0,0,0,0,0\"\n"
               "fixed=\"DejaVu Sans Mono,11,-1,5,50,0,0,0,0,0\"\n");
    conf.close();
    return conf.error() == QFile::NoError;
}

} // namespace
} // namespace kestrane

int main(int argc, char* argv[])
{
    // Outlives the QApplication, as in the other GUI tests' main.
    const kestrane::testing::TemporaryHome home;
    if (home.root().empty()) {
        std::cerr << home.error() << '\n';
        return 1;
    }
    if (!kestrane::WriteQt6ctConfiguration()) {
        std::cerr << "cannot write qt6ct's configuration into the temporary XDG_CONFIG_HOME\n";
        return 1;
    }
    setenv("QT_QPA_PLATFORMTHEME", "qt6ct", 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        // As the program starts (form/Startup.cpp).
        QApplication::setFont(kestrane::ApplicationFont());
        status = RUN_ALL_TESTS();
    }
    return status;
}
