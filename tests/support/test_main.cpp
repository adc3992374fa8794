// The main of every GoogleTest binary. CTest marks a test skipped when its
// output says so; GoogleTest also reports tests as skipped when their suite's
// set-up failed, and CTest would then count a failure as a skip. So a run says
// it skipped only when nothing failed, and CTest looks for that line.
#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        std::printf("velmora tests: skipped, and nothing failed\n");
    return result;
}
