// The module's splash flag from the command line that CTest gives each entry (see
// CMakeLists.txt); SPLASH_EXPECT says whether that command line disables the splash.
#include "USplashForm.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

HWND SplashWindowOfThisProcess();

// Run with the command line that CTest gives (see CMakeLists): SPLASH_EXPECT says
// whether the module's splash is disabled by it.
TEST(SplashSwitches, ModuleFlagFromTheCommandLine) {
    const char* expect = std::getenv("SPLASH_EXPECT");
    ASSERT_NE(nullptr, expect);
    USplashForm_Initialize();
    const bool disabled = std::string(expect) == "disabled";
    EXPECT_EQ(disabled, SplashDisabledForModule()) << GetCommandLineA();
    TSplashForm::Display("x", 1, 2);
    EXPECT_EQ(disabled, SplashWindowOfThisProcess() == nullptr);
    USplashForm_Finalize();
}
