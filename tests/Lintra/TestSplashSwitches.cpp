// The splash switches from the command line that CTest gives each entry (see
// CMakeLists.txt): SPLASH_MODULE says whether that command line disables the module's
// splash, SPLASH_INIT whether an initialisation with "@show-splash" shows it.
#include "RegistryFixture.h"
#include "USplashForm.h"

#include <commctrl.h>

#include <cstdlib>

// Asks one process three things in turn: whether the module's splash is disabled, what window an
// initialisation of three files leaves behind, and whether a direct Display shows one. The direct
// call comes last because it can create the very window whose absence the middle step checks.
HWND SplashWindowOfThisProcess();

TEST(SplashSwitches, FromTheCommandLine) {
    const char* module = std::getenv("SPLASH_MODULE");
    const char* init = std::getenv("SPLASH_INIT");
    ASSERT_TRUE(module && init);
    USplashForm_Initialize();
    const bool disabled = std::string(module) == "disabled";
    EXPECT_EQ(disabled, SplashDisabledForModule()) << GetCommandLineA();

    registrytest::TApp app;
    std::string files;
    for (const char* f : {"a.xml", "b.xml", "c.xml"}) {
        app.Put(f);
        files += std::string("<file>") + f + "</file>";
    }
    ComRef<ILintraFactory> factory = TLintraFactory::Create();
    ASSERT_EQ("", registrytest::Init(
                      factory.Get(),
                      app.Registry("<lintra id=\"LintraRegistry\" show-splash=\"yes\">" + files + "</lintra>").Get()));
    HWND form = SplashWindowOfThisProcess();
    if (std::string(init) == "shown") {
        ASSERT_NE(nullptr, form) << "the initialisation showed no splash";
        EXPECT_FALSE(IsWindowVisible(form)) << "cleared when the loop ended";
        HWND bar = FindWindowExA(form, nullptr, PROGRESS_CLASSA, nullptr);
        EXPECT_EQ(3, SendMessageA(bar, PBM_GETPOS, 0, 0)) << "the last progress: 3 of 3";
        EXPECT_EQ(3, SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    } else {
        EXPECT_EQ(nullptr, form) << "the initialisation showed a splash";
    }

    TSplashForm::Display("x", 1, 2);
    form = SplashWindowOfThisProcess();
    EXPECT_EQ(disabled, form == nullptr || !IsWindowVisible(form));
    USplashForm_Finalize();
}
