// Shared main for test executables without Qt.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("UI_TEST_RUN", "1", 1); // tests never write the user's log file
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
