// main() of the tests without a window: a temporary home of their own, then
// every GoogleTest case.
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char* argv[])
{
    const kestrane::testing::TemporaryHome home;
    if (home.root().empty()) {
        std::cerr << home.error() << '\n';
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
