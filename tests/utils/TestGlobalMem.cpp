#include "UGlobalMem.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

TEST(GlobalMem, EntryNameCarriesPidInUpperHex) {
    EXPECT_EQ(Format("LintraFactory_%X", static_cast<unsigned>(GetCurrentProcessId())),
              GetGlobalMemName("LintraFactory"));
    std::string name = GetGlobalMemName("X");
    // Skips "X_", leaving just the id's digits.
    for (char c : name.substr(2)) EXPECT_FALSE(c >= 'a' && c <= 'f') << name;
}

TEST(GlobalMem, SaveLoadAndLimits) {
    std::string v;
    EXPECT_FALSE(LoadStrFromGlobalMem("OrvelTestEntry", v));
    SaveStrToGlobalMem("OrvelTestEntry", "12345");
    ASSERT_TRUE(LoadStrFromGlobalMem("OrvelTestEntry", v));
    EXPECT_EQ("12345", v);
    // The entry lives in this process's environment under the decorated name.
    char buf[64];
    EXPECT_EQ(5u, GetEnvironmentVariableA(GetGlobalMemName("OrvelTestEntry").c_str(), buf, sizeof buf));

    SaveStrToGlobalMem("OrvelTestEntry", "");
    EXPECT_FALSE(LoadStrFromGlobalMem("OrvelTestEntry", v));
    EXPECT_EQ("", v);

    std::string max(259, 'x');
    SaveStrToGlobalMem("OrvelTestEntry", max);
    ASSERT_TRUE(LoadStrFromGlobalMem("OrvelTestEntry", v));
    EXPECT_EQ(max, v);

    SaveStrToGlobalMem("OrvelTestEntry", std::string(260, 'y'));
    try {
        static_cast<void>(LoadStrFromGlobalMem("OrvelTestEntry", v));  // must raise
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ("Assertion failure (UGlobalMem.cpp, line 54)", e.Message());
    }
}
