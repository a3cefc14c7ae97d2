// main() of the GUI tests: a temporary home of their own, made before Qt reads
// any setting, then one QApplication on the offscreen platform unless the
// caller chose another, with the program's font, then every GoogleTest case.
#include "form/AppFont.h"
#include "tests/support/TemporaryHome.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
    // Outlives the QApplication: QFileDialog saves its settings as it goes.
    const kestrane::testing::TemporaryHome home;
    if (home.root().empty()) {
        std::cerr << home.error() << '\n';
        return 1;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setFont(kestrane::ApplicationFont());
        status = RUN_ALL_TESTS();
    }
    return status;
}
