// Switches of the process's own command line. Not scanned for tests: its CTest entry
// passes the parameters it reads.
#include "UConsoleUtils.h"

#include <gtest/gtest.h>

// Run by its own CTest entry with extra parameters: -Full-Check -shared "C:\a b".
TEST(CmdLine, ProcessCommandLine) {
    EXPECT_TRUE(HasCmdLineSwitch("-full-check"));
    EXPECT_FALSE(HasCmdLineSwitch("-full"));
    std::string value;
    EXPECT_TRUE(GetCmdLineSwitchValue("-shared", true, value));
    EXPECT_EQ("C:\\a b", value);
}
