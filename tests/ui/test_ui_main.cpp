// One application object for the whole test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
    // Also when CTest lists the cases: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
