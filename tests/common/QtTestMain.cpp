// The main of every test program that needs widgets: one application object for all
// cases. CTest also runs it to list the cases, without the tests' environment, so the
// offscreen platform is chosen here when nothing else is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
