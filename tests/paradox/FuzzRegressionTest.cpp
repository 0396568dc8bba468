// Inputs the fuzzer found or that once broke the reader: each must fail cleanly.
#include <gtest/gtest.h>

#include "platform/data/paradox/Paradox.h"

TEST(ParadoxFuzzRegression, PlaceholderReadsEmptyInput) {
    EXPECT_THROW(paradox::ReadAllRows(nullptr, 0, nullptr, "empty.db"), EDBEngineError);
}
