// main() of the GUI tests: one QApplication on the offscreen platform unless
// the caller chose another, with the program's font, then every GoogleTest case.
#include "form/AppFont.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(kestrane::ApplicationFont());
    return RUN_ALL_TESTS();
}
