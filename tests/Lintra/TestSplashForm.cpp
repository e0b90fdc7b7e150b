// The splash window as the window system sees it: found by its class and caption,
// its label and progress bar read back through their own messages, the text fitted
// with a width measured here with the form's own font, centring, repainting while the
// calling thread is busy, and the module's disabled flag from the command line.
#include "RegistryFixture.h"
#include "UHandle.h"
#include "USplashForm.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

using testsupport::Cp1251;

// The splash window of this process.
HWND SplashWindow() { return testsupport::ProcessWindow(kSplashFormClassName, kSplashFormCaption); }

HWND ChildOfClass(HWND parent, const char* cls) { return FindWindowExA(parent, nullptr, cls, nullptr); }

std::string Text(HWND h) {
    char buf[1024] = "";
    int n = GetWindowTextA(h, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

// Width of text in the form's own font, measured here.
int FormTextWidth(HWND form, const std::string& text) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(form, WM_GETFONT, 0, 0));
    HDC dc = GetDC(form);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(form, dc);
    return size.cx;
}

struct TTipSearch {
    HWND Form;
    HWND Tip;
};

BOOL CALLBACK TakeFormTooltip(HWND h, LPARAM p) {
    auto* f = reinterpret_cast<TTipSearch*>(p);
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (lstrcmpiA(cls, TOOLTIPS_CLASSA) != 0 || GetWindow(h, GW_OWNER) != f->Form) return TRUE;
    f->Tip = h;
    return FALSE;
}

// The hint the form's tooltip shows for tool (a window of the form).
std::string Hint(HWND form, HWND tool) {
    TTipSearch find{form, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(form, nullptr), &TakeFormTooltip, reinterpret_cast<LPARAM>(&find));
    if (!find.Tip) return "<no tooltip>";
    char text[1024] = "";
    TTTOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.hwnd = form;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = text;
    SendMessageA(find.Tip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&ti));
    return text;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class SplashForm : public ::testing::Test {
protected:
    void SetUp() override { USplashForm_Initialize(); }
    void TearDown() override { USplashForm_Finalize(); }
};

}  // namespace

TEST_F(SplashForm, DisplayShowsTheFormAndClearHidesItAndResetsTheLabel) {
    EXPECT_EQ(nullptr, SplashWindow()) << "no form before the first Display";
    TSplashForm::Display(Cp1251(u8"Проверка файлов"), 3, 10);
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    EXPECT_TRUE(IsWindowVisible(form));
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(229, client.right);
    EXPECT_EQ(124, client.bottom);
    RECT outer;
    GetWindowRect(form, &outer);
    EXPECT_EQ(229, outer.right - outer.left) << "borderless";
    EXPECT_EQ(0, GetWindowLongA(form, GWL_STYLE) & WS_CAPTION);
    EXPECT_NE(GetCurrentThreadId(), GetWindowThreadProcessId(form, nullptr)) << "served by a thread of its own";

    HWND label = ChildOfClass(form, "Static");
    HWND bar = ChildOfClass(form, PROGRESS_CLASSA);
    ASSERT_NE(nullptr, label);
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(Cp1251(u8"Проверка файлов"), Text(label));
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(3, SendMessageA(bar, PBM_GETPOS, 0, 0));
    EXPECT_EQ(10, SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    RECT lr;
    GetWindowRect(label, &lr);
    EXPECT_EQ(outer.left + 8, lr.left);
    EXPECT_EQ(outer.top + 86, lr.top);
    EXPECT_EQ(214, lr.right - lr.left);
    LOGFONTA lf{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);

    // The message is the hint of the form's parts.
    EXPECT_EQ(Cp1251(u8"Проверка файлов"), Hint(form, form));
    EXPECT_EQ(Cp1251(u8"Проверка файлов"), Hint(form, bar));

    TSplashForm::ShowProgress(7, 10);  // no message: the label keeps its text
    EXPECT_EQ(Cp1251(u8"Проверка файлов"), Text(label));
    EXPECT_EQ(7, SendMessageA(bar, PBM_GETPOS, 0, 0));
    TSplashForm::Display("", -1);
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_TRUE(IsWindowVisible(form));

    TSplashForm::Clear();
    EXPECT_EQ(form, SplashWindow()) << "one form per module, kept";
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_EQ(Cp1251(u8"Загрузка . . ."), Text(label));
    TSplashForm::Clear();  // twice is harmless
    TSplashForm::Display("again");
    EXPECT_TRUE(IsWindowVisible(form));
    EXPECT_EQ("again", Text(label));
}

TEST_F(SplashForm, MessageIsCutAtItsEndToTheLabelWidthLessForty) {
    TSplashForm::Display("short");
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    HWND label = ChildOfClass(form, "Static");
    EXPECT_EQ("short", Text(label));
    const int room = 214 - 40;
    const std::string wide =
        Cp1251(u8"Восстанавливаем файл C:\\Program Files\\Tavrix\\bin\\lib\\reports.dll из дистрибутива");
    ASSERT_GT(FormTextWidth(form, wide), room);
    TSplashForm::Display(wide);
    const std::string shown = Text(label);
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ("...", shown.substr(shown.size() - 3));
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(kept, wide.substr(0, kept.size()));
    EXPECT_LE(FormTextWidth(form, shown), room);
    EXPECT_GT(FormTextWidth(form, wide.substr(0, kept.size() + 1) + "..."), room) << "cut no more than needed";

    // Exactly at the limit: left whole.
    std::string fits;
    while (FormTextWidth(form, fits + "W") <= room) fits += "W";
    TSplashForm::Display(fits);
    EXPECT_EQ(fits, Text(label));
}

TEST(SplashFit, LongestPrefixThatFits) {
    auto chars = [](const std::string& t) { return static_cast<int>(t.size()); };  // one pixel a character
    const struct {
        const char* text;
        int room;
        const char* shown;
    } cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "..."},
        {"abcdef", 5, "ab..."},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 2, "..."},
        {"abcdefgh", 7, "abcd..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, FitTextWithEllipsis(c.text, c.room, chars)) << c.text << " " << c.room;
}

TEST_F(SplashForm, CentredOnTheScreenWithoutAMainWindowAndOnTheMainWindowWithOne) {
    TSplashForm::Display("one");
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    RECT r, work;
    GetWindowRect(form, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs(Centre(r).x - Centre(work).x), 1);
    EXPECT_LE(std::abs(Centre(r).y - Centre(work).y), 1);
    TSplashForm::Clear();

    HWND main = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 40, 30, 500, 300, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(nullptr, main);
    TSplashForm::Display("two");
    GetWindowRect(form, &r);
    EXPECT_LE(std::abs(Centre(r).x - 290), 1);
    EXPECT_LE(std::abs(Centre(r).y - 180), 1);
    DestroyWindow(main);
}

TEST_F(SplashForm, RepaintsWhileTheCallingThreadIsBusy) {
    TSplashForm::Display("busy", 1, 2);
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    // Something uncovers the window while this thread does a long step without
    // looking at its messages: the window's own thread must paint it.
    InvalidateRect(form, nullptr, TRUE);
    RECT dirty;
    bool painted = false;
    for (int i = 0; i < 200 && !painted; ++i) {
        Sleep(10);  // busy: no message of this thread is looked at
        painted = !GetUpdateRect(form, &dirty, FALSE);
    }
    EXPECT_TRUE(painted) << "the window kept its invalid region";
}

namespace {

// The progress bar's messages as its thread sees them: how many set its position and,
// when Hold is set, a stop at the next of them until Release is set.
struct TBarSpy {
    static std::atomic<int> SetPos;
    static std::atomic<bool> Hold;
    static TEventHandle Held, Release;
    static WNDPROC Original;
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == PBM_SETPOS) {
            ++SetPos;
            if (Hold.exchange(false)) {
                SetEvent(Held.Get());
                WaitForSingleObject(Release.Get(), INFINITE);
            }
        }
        return CallWindowProcA(Original, h, msg, w, l);
    }
    explicit TBarSpy(HWND bar) : FBar(bar) {
        SetPos = 0;
        Hold = false;
        Held.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        Release.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        Original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }
    ~TBarSpy() {
        SetEvent(Release.Get());
        SetWindowLongPtrA(FBar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Original));
    }
    HWND FBar;
};
std::atomic<int> TBarSpy::SetPos{0};
std::atomic<bool> TBarSpy::Hold{false};
TEventHandle TBarSpy::Held, TBarSpy::Release;
WNDPROC TBarSpy::Original = nullptr;

}  // namespace

TEST_F(SplashForm, ProgressReachesTheWindowOnlyWhenTheBarMoves) {
    TSplashForm::Display(Cp1251(u8"Проверка файлов"), 0, 2000);
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    HWND bar = ChildOfClass(form, PROGRESS_CLASSA);
    HWND label = ChildOfClass(form, "Static");
    TBarSpy spy(bar);
    for (int i = 1; i <= 2000; ++i) {
        TSplashForm::ShowProgress(i, 2000);
        SendMessageA(bar, WM_NULL, 0, 0);  // whatever was handed over is applied by now
    }
    EXPECT_EQ(100, TBarSpy::SetPos.load()) << "one update for each hundredth the bar moves";
    EXPECT_EQ(2000, SendMessageA(bar, PBM_GETPOS, 0, 0));
    // The label changes with its text, and nothing is handed over without a change.
    TSplashForm::Display(Cp1251(u8"Проверка файлов"), 2000, 2000);
    TSplashForm::Display("next", 2000, 2000);
    EXPECT_EQ("next", Text(label));
    EXPECT_EQ(101, TBarSpy::SetPos.load()) << "only the new text was handed over (with the bar as it stands)";
}

TEST_F(SplashForm, StartUpNeverWaitsForTheWindowsThread) {
    TSplashForm::Display("start-up", 0, 100);
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);
    HWND bar = ChildOfClass(form, PROGRESS_CLASSA);
    HWND label = ChildOfClass(form, "Static");
    TBarSpy spy(bar);
    TBarSpy::Hold = true;
    TSplashForm::ShowProgress(1, 100);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(TBarSpy::Held.Get(), 10000)) << "the window's thread took no update";
    // The window's thread is stopped inside an update: a call that waited for it would
    // never come back (or only after its time-out, at every call).
    for (int i = 2; i <= 100; ++i) TSplashForm::Display(Format("file %d", i), i, 100);
    SetEvent(TBarSpy::Release.Get());
    EXPECT_EQ("file 100", Text(label)) << "the latest state is shown";
    EXPECT_EQ(100, SendMessageA(bar, PBM_GETPOS, 0, 0));
    TSplashForm::Clear();
    EXPECT_FALSE(IsWindowVisible(form));
}

HWND SplashWindowOfThisProcess() { return SplashWindow(); }

TEST_F(SplashForm, RepaintsWhileAStartUpCopyBlocks) {
    // A start-up whose first copy from the shared folder blocks for two seconds (its
    // distributive held shut by another process) while the splash is up: meanwhile the
    // window is uncovered, and it must be painted again although the initialising thread
    // waits.
    registrytest::TApp app(testsupport::ExeDir());
    app.Put("a.txt");
    const std::string rel = app.Path().substr(testsupport::ExeDir().size());
    testsupport::TempDir sharedDir("orvsplashshared");
    const std::string shared = ExcludeTrailingBackslash(sharedDir.Path());
    const std::string sharedDist = shared + "\\.dist\\" + rel + "a.txt.1.0.0.1.dist";
    for (size_t p = 3; (p = sharedDist.find('\\', p)) != std::string::npos; ++p)
        CreateDirectoryA(sharedDist.substr(0, p).c_str(), nullptr);
    testsupport::WriteFile(sharedDist, "held");
    TFileHandle server(
        CreateFileA(sharedDist.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(server);
    TSplashForm::Display("start-up", 0, 1);
    HWND form = SplashWindow();
    ASSERT_NE(nullptr, form);

    std::atomic<int> repaints{0};
    std::atomic<bool> stop{false};
    std::thread uncover([&] {
        Sleep(300);  // the initialisation is waiting for its copy by now
        for (int round = 0; round < 3 && !stop; ++round) {
            InvalidateRect(form, nullptr, TRUE);
            RECT dirty;
            for (int i = 0; i < 50; ++i) {
                Sleep(10);
                if (!GetUpdateRect(form, &dirty, FALSE)) {
                    ++repaints;
                    break;
                }
            }
        }
    });
    ComRef<ILintraFactory> factory = TLintraFactory::Create();
    testsupport::TempDir out("orvout");
    std::string error;
    {
        testsupport::StdRedirect redirect(STD_OUTPUT_HANDLE, out.File("stdout.txt"));
        error = registrytest::Init(
            factory.Get(), app.Registry("<lintra id=\"LintraRegistry\"><shared-path timeout=\"0:00:02\">" + shared +
                                        "</shared-path><file ver=\"1.0.0.1\" no-check-dist=\"1\">a.txt</file></lintra>")
                               .Get());
    }
    stop = true;
    uncover.join();
    server.Reset();
    EXPECT_EQ("", error);
    EXPECT_NE(std::string::npos, testsupport::ReadFile(out.File("stdout.txt")).find("(2 "))
        << "the copy was cut at its limit";
    EXPECT_EQ(3, repaints.load()) << "the window was not painted while the copy blocked";
    EXPECT_FALSE(IsWindowVisible(form)) << "cleared at the end of the start-up";
    std::string up = testsupport::ExeDir().substr(0, testsupport::ExeDir().size() - 1);
    testsupport::TempDir::RemoveTree(up.substr(0, up.rfind('\\') + 1) + ".dist\\" + rel);
}
