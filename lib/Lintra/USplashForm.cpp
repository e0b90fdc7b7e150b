#include "USplashForm.h"

#include "UConsoleUtils.h"
#include "UHandle.h"
#include "USysUtils.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

// The logo, a BMP file of the repository compiled in as bytes (SplashLogo.bmp).
extern const unsigned char kSplashLogoBmp[];
extern const unsigned kSplashLogoBmpSize;

const char kSplashDefaultCaption[] = "Загрузка . . .";
const char kSplashFormClassName[] = "TSplashForm";
const char kSplashFormCaption[] = "SplashForm";

namespace {

// Layout of the form, in pixels of its client area.
constexpr int kClientWidth = 229;
constexpr int kClientHeight = 124;
constexpr int kPanelBorderWidth = 2;
constexpr RECT kImageRect = {15, 10, 15 + 199, 10 + 66};
constexpr RECT kLabelRect = {8, 86, 8 + 214, 86 + 13};
constexpr RECT kProgressRect = {9, 105, 9 + 210, 105 + 10};
// The label's text keeps this much of its width free.
constexpr int kLabelSpare = 40;
constexpr COLORREF kLogoTransparentColour = RGB(255, 0, 255);

constexpr UINT WM_SPLASH_UPDATE = WM_APP + 0x51;  // show the state the start-up left
constexpr UINT WM_SPLASH_CLOSE = WM_APP + 0x53;
// How long a caller waits for the window's thread. It answers at once unless the
// system is in trouble; the start-up must not hang on a picture.
constexpr DWORD kAnswerTimeoutMs = 10000;

// What the window is to show: written by the initialising thread, read by the window's.
struct TSplashState {
    bool Visible = false;
    std::string Label = kSplashDefaultCaption;  // before it is cut to fit
    std::string Hint;
    unsigned TextVersion = 0;  // grows with every change of Label or Hint
    int Position = -1;         // -1: no progress bar
    int Max = 0;
};

// The progress bar's position in hundredths of its range, -1 for a hidden bar: the
// window shows nothing new while this stays the same.
int ProgressStep(int position, int max) {
    if (position == -1) return -1;
    if (max <= 0 || position <= 0) return 0;
    return position >= max ? 100 : static_cast<int>(static_cast<long long>(position) * 100 / max);
}

// The drawing resources, in the owners' one style: what is taken is given back when the
// owner goes. Fonts and bitmaps, and memory device contexts:
using TGdiObject = THandleOwner<THandleTraits<HGDIOBJ, &DeleteObject>>;
using TMemoryDC = THandleOwner<THandleTraits<HDC, &DeleteDC>>;

// A window's device context (GetDC), given back to the window.
class TWindowDC {
public:
    explicit TWindowDC(HWND wnd) : FWnd(wnd), FDC(GetDC(wnd)) {}
    ~TWindowDC() {
        if (FDC) ReleaseDC(FWnd, FDC);
    }
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;
    HDC Get() const { return FDC; }

private:
    HWND FWnd;
    HDC FDC;
};

// One WM_PAINT's device context, between BeginPaint and EndPaint.
class TPaintDC {
public:
    explicit TPaintDC(HWND wnd) : FWnd(wnd), FDC(BeginPaint(wnd, &FPaint)) {}
    ~TPaintDC() { EndPaint(FWnd, &FPaint); }
    TPaintDC(const TPaintDC&) = delete;
    TPaintDC& operator=(const TPaintDC&) = delete;
    HDC Get() const { return FDC; }

private:
    HWND FWnd;
    PAINTSTRUCT FPaint{};
    HDC FDC;
};

// An object selected into a device context, the one it replaced put back afterwards.
class TSelection {
public:
    TSelection(HDC dc, HGDIOBJ object) : FDC(dc), FOld(SelectObject(dc, object)) {}
    ~TSelection() {
        if (FOld) SelectObject(FDC, FOld);
    }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

private:
    HDC FDC;
    HGDIOBJ FOld;
};

// The form's font: "MS Sans Serif", 8 point. Where the system has no font of that name
// (it then substitutes another face), the system's message font at the same size.
LOGFONTA FormLogFont(HDC dc) {
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    TGdiObject probe(CreateFontIndirectA(&lf));
    char face[LF_FACESIZE] = "";
    {
        TSelection selected(dc, probe.Get());
        GetTextFaceA(dc, LF_FACESIZE, face);
    }
    if (lstrcmpiA(face, "MS Sans Serif") == 0) return lf;
    NONCLIENTMETRICSA ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
        LONG height = lf.lfHeight;
        lf = ncm.lfMessageFont;
        lf.lfHeight = height;
        lf.lfWeight = FW_NORMAL;
    }
    return lf;
}

// The application's main window: the topmost visible top-level window of this process
// that no other window owns.
struct TMainWindowSearch {
    HWND Except;
    HWND Found;
};

BOOL CALLBACK TakeAppMainWindow(HWND h, LPARAM p) {
    auto* s = reinterpret_cast<TMainWindowSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != GetCurrentProcessId() || h == s->Except || !IsWindowVisible(h) || GetWindow(h, GW_OWNER)) return TRUE;
    s->Found = h;
    return FALSE;
}

HWND FindAppMainWindow(HWND except) {
    TMainWindowSearch search{except, nullptr};
    EnumWindows(&TakeAppMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The module's one splash window and the thread that serves it.
class TSplashWindow {
public:
    // The window's thread started (it makes the window and shows the state it finds);
    // null when no thread can be started. Nothing waits for the window here.
    static TSplashWindow* Start();
    // Whether the thread is up and found no window could be made.
    bool Failed() const { return FUp && !FWnd; }
    // On the initialising thread: the window's new state. Progress and text go to the
    // window's thread without waiting, and only when the window would show something
    // new; a change of what the caller sees without asking that thread (the window or
    // its bar appearing or going) is in effect when the call returns. Never waits for a
    // repaint: the window's thread paints from its own queue.
    void Update(const std::string& message, int position, int max);
    // Hides the window and puts its label back, in effect when the call returns.
    bool Hide();
    // Destroys the window and waits for its thread to end; false when it did not end.
    bool Close();

private:
    TSplashWindow() = default;
    static DWORD WINAPI ThreadMain(void* self);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool RegisterWindowClass();
    void CreateParts();
    void Paint();
    // Sends the update and waits until it is applied, or hands it over (at most one
    // waiting in the window's queue: it applies the latest state).
    bool Send();
    void Notify();
    // Waits (bounded) for the thread to have made the window; false when there is none.
    bool WaitReady();
    // On the window's thread.
    void ApplyState();
    void SetHint(const std::string& hint);
    void MoveToCentre();
    int TextWidth(const std::string& text);

    HMODULE FModule = nullptr;  // a reference of the thread's own, given back as it ends
    TKernelHandle FThread;
    TKernelHandle FReady;
    HWND FWnd = nullptr;
    HWND FLabel = nullptr;
    HWND FProgress = nullptr;
    HWND FTooltip = nullptr;
    TGdiObject FFont;
    TGdiObject FBoldFont;
    TGdiObject FLogo;
    std::string FHint;

    std::mutex FLock;  // guards FState
    TSplashState FState;
    std::atomic<bool> FUp{false};        // the thread has made the window, or failed to
    std::atomic<bool> FNotified{false};  // an update is in the window's queue
    unsigned FShownText = 0;             // window's thread: the text version shown
    // Initialising thread: what it last handed over.
    bool FSentVisible = false;
    std::string FSentMessage;
    int FSentStep = -2;
};

TSplashWindow* TSplashWindow::Start() {
    std::unique_ptr<TSplashWindow> w(new TSplashWindow());
    w->FReady.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!w->FReady) return nullptr;
    // The thread runs this module's code: the module must stay loaded until it ends. The
    // thread takes over this reference and gives it back as it exits.
    TModuleHandle moduleRef(ThisModule(0));
    if (!moduleRef) return nullptr;
    w->FModule = moduleRef.Get();
    DWORD id = 0;
    w->FThread.Reset(CreateThread(nullptr, 0, &TSplashWindow::ThreadMain, w.get(), 0, &id));
    if (!w->FThread) return nullptr;
    static_cast<void>(moduleRef.Release());  // the thread's now (w->FModule)
    return w.release();
}

bool TSplashWindow::WaitReady() {
    if (!FUp) {
        HANDLE waits[2] = {FReady.Get(), FThread.Get()};
        WaitForMultipleObjects(2, waits, FALSE, kAnswerTimeoutMs);
    }
    return FUp && FWnd;
}

DWORD WINAPI TSplashWindow::ThreadMain(void* p) {
    auto* self = static_cast<TSplashWindow*>(p);
    HMODULE module = self->FModule;
    if (self->RegisterWindowClass()) {
        RECT r = {0, 0, kClientWidth, kClientHeight};
        AdjustWindowRectEx(&r, WS_POPUP, FALSE, 0);
        CreateWindowExA(0, kSplashFormClassName, kSplashFormCaption, WS_POPUP | WS_CLIPCHILDREN, 0, 0, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, module, self);
    }
    const bool made = self->FWnd != nullptr;
    // Up before the state is read: a state written before this is shown below, one
    // written after it is handed over by its writer.
    self->FUp = true;
    SetEvent(self->FReady.Get());
    if (made) {
        self->ApplyState();
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Never returns into this module's code, which may go away with the reference.
    FreeLibraryAndExitThread(module, 0);
}

bool TSplashWindow::RegisterWindowClass() {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(FModule, kSplashFormClassName, &wc)) return true;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TSplashWindow::WindowProc;
    wc.hInstance = FModule;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kSplashFormClassName;
    return RegisterClassExA(&wc) != 0;
}

LRESULT CALLBACK TSplashWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TSplashWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->FWnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TSplashWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CREATE:
            self->CreateParts();
            return 0;
        case WM_PAINT:
            self->Paint();
            return 0;
        case WM_CTLCOLORSTATIC:
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(self->FFont.Get());
        case WM_CLOSE:
            return 0;  // only the module closes its splash
        case WM_SPLASH_UPDATE:
            self->ApplyState();
            return 1;
        case WM_SPLASH_CLOSE:
            DestroyWindow(hwnd);
            return 1;
        case WM_DESTROY:
            if (self->FTooltip) DestroyWindow(self->FTooltip);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            self->FWnd = nullptr;
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void TSplashWindow::CreateParts() {
    {  // the fonts and the logo, made for the window's device context
        TWindowDC windowDC(FWnd);
        const HDC dc = windowDC.Get();
        LOGFONTA lf = FormLogFont(dc);
        FFont.Reset(CreateFontIndirectA(&lf));
        lf.lfWeight = FW_BOLD;
        FBoldFont.Reset(CreateFontIndirectA(&lf));
        auto file = reinterpret_cast<const BITMAPFILEHEADER*>(kSplashLogoBmp);
        auto info = reinterpret_cast<const BITMAPINFO*>(kSplashLogoBmp + sizeof(BITMAPFILEHEADER));
        if (kSplashLogoBmpSize > sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) && file->bfType == 0x4D42 &&
            file->bfOffBits < kSplashLogoBmpSize)
            FLogo.Reset(
                CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, kSplashLogoBmp + file->bfOffBits, info, DIB_RGB_COLORS));
    }

    auto make = [&](const char* cls, DWORD style, const RECT& r, int id) {
        return CreateWindowExA(0, cls, "", WS_CHILD | style, r.left, r.top, r.right - r.left, r.bottom - r.top, FWnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FModule, nullptr);
    };
    FLabel = make("STATIC", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, kLabelRect, 1);
    SendMessageA(FLabel, WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont.Get()), FALSE);
    SetWindowTextA(FLabel, kSplashDefaultCaption);
    FProgress = make(PROGRESS_CLASSA, 0, kProgressRect, 2);
    SendMessageA(FProgress, PBM_SETRANGE32, 0, 100);
    SendMessageA(FProgress, PBM_SETPOS, 20, 0);

    // Hints: one tip over the whole form (the panel, the bevel, the picture and the
    // label, which lets the mouse through) and one over the progress bar.
    FTooltip =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWnd, nullptr, FModule, nullptr);
    if (FTooltip) {
        for (HWND tool : {FWnd, FProgress}) {
            TTTOOLINFOA ti{};
            ti.cbSize = TTTOOLINFOA_V1_SIZE;
            ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            ti.hwnd = FWnd;
            ti.uId = reinterpret_cast<UINT_PTR>(tool);
            ti.lpszText = const_cast<char*>("");
            SendMessageA(FTooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }
}

void TSplashWindow::Paint() {
    TPaintDC paint(FWnd);
    const HDC dc = paint.Get();
    RECT r;
    GetClientRect(FWnd, &r);
    // The panel: a raised edge, then its border; the bevel inside it: a lowered box.
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    InflateRect(&r, -(1 + kPanelBorderWidth), -(1 + kPanelBorderWidth));
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    if (FLogo) {
        BITMAP bm{};
        GetObjectA(FLogo.Get(), sizeof bm, &bm);
        TMemoryDC mem(CreateCompatibleDC(dc));
        TSelection selected(mem.Get(), FLogo.Get());
        TransparentBlt(dc, kImageRect.left, kImageRect.top, bm.bmWidth, bm.bmHeight, mem.Get(), 0, 0, bm.bmWidth,
                       bm.bmHeight, kLogoTransparentColour);
    }
}

int TSplashWindow::TextWidth(const std::string& text) {
    TWindowDC dc(FWnd);
    TSelection selected(dc.Get(), FFont.Get());
    SIZE size{};
    GetTextExtentPoint32A(dc.Get(), text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void TSplashWindow::SetHint(const std::string& hint) {
    FHint = hint;
    if (!FTooltip) return;
    for (HWND tool : {FWnd, FProgress}) {
        TTTOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = FWnd;
        ti.uId = reinterpret_cast<UINT_PTR>(tool);
        ti.lpszText = const_cast<char*>(FHint.c_str());
        SendMessageA(FTooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

void TSplashWindow::MoveToCentre() {
    RECT own;
    GetWindowRect(FWnd, &own);
    const LONG w = own.right - own.left, h = own.bottom - own.top;
    HWND main = FindAppMainWindow(FWnd);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    HMONITOR monitor = main ? MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    RECT area;
    if (GetMonitorInfoA(monitor, &mi))
        area = mi.rcWork;
    else
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT around = area;
    if (main) GetWindowRect(main, &around);
    LONG x = around.left + (around.right - around.left - w) / 2;
    LONG y = around.top + (around.bottom - around.top - h) / 2;
    // Kept whole on the screen even when the main window is partly off it.
    x = std::max(area.left, std::min(x, area.right - w));
    y = std::max(area.top, std::min(y, area.bottom - h));
    SetWindowPos(FWnd, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void TSplashWindow::ApplyState() {
    FNotified = false;  // a change from now on is handed over anew
    TSplashState state;
    {
        std::lock_guard<std::mutex> lock(FLock);
        state = FState;
    }
    if (state.TextVersion != FShownText) {
        FShownText = state.TextVersion;
        if (!state.Hint.empty()) SetHint(state.Hint);
        RECT lr;
        GetClientRect(FLabel, &lr);
        const int room = lr.right - lr.left - kLabelSpare;
        SetWindowTextA(
            FLabel, FitTextWithEllipsis(state.Label, room, [&](const std::string& t) { return TextWidth(t); }).c_str());
    }
    // The bar keeps the last progress also when the window goes. Only what changed is
    // set: each setting repaints the bar.
    if (state.Position == -1) {
        if (IsWindowVisible(FProgress)) ShowWindow(FProgress, SW_HIDE);
    } else {
        if (SendMessageA(FProgress, PBM_GETRANGE, FALSE, 0) != state.Max)
            SendMessageA(FProgress, PBM_SETRANGE32, 0, state.Max);
        SendMessageA(FProgress, PBM_SETPOS, state.Position, 0);
        if (!IsWindowVisible(FProgress)) ShowWindow(FProgress, SW_SHOWNA);
    }
    if (!state.Visible) {
        ShowWindow(FWnd, SW_HIDE);
        return;
    }
    if (!IsWindowVisible(FWnd)) {
        MoveToCentre();
        ShowWindow(FWnd, SW_SHOWNOACTIVATE);
    }
}

void TSplashWindow::Update(const std::string& message, int position, int max) {
    const int step = ProgressStep(position, max);
    const bool newText = !message.empty() && message != FSentMessage;
    if (FSentVisible && !newText && step == FSentStep) return;
    // What the caller sees without asking the window's thread: the window appearing for
    // a message, the bar appearing or going in a shown window. Progress alone (a
    // start-up's) never waits, not even for the window to be made: its thread shows the
    // state once it has made it.
    const bool seen = FSentVisible ? (step == -1) != (FSentStep == -1) : !message.empty();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FState.Visible = true;
        if (newText) {
            FState.Label = FState.Hint = message;
            ++FState.TextVersion;
        }
        FState.Position = position;
        FState.Max = max;
    }
    FSentVisible = true;
    if (newText) FSentMessage = message;
    FSentStep = step;
    if (seen) {
        if (WaitReady()) Send();
    } else if (FUp && FWnd) {
        Notify();
    }
}

bool TSplashWindow::Hide() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FState.Visible = false;
        FState.Label = kSplashDefaultCaption;
        ++FState.TextVersion;
    }
    FSentVisible = false;
    FSentMessage.clear();
    FSentStep = -2;
    return !WaitReady() || Send();  // no window, nothing to hide
}

bool TSplashWindow::Send() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(FWnd, WM_SPLASH_UPDATE, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result) != 0 &&
           result == 1;
}

void TSplashWindow::Notify() {
    // A message sent without waiting: it keeps its order with the messages sent later
    // (a caller asking the window right after reads the new state), and a posted one
    // would not.
    if (!FNotified.exchange(true) && !SendNotifyMessageA(FWnd, WM_SPLASH_UPDATE, 0, 0)) FNotified = false;
}

bool TSplashWindow::Close() {
    if (WaitReady()) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(FWnd, WM_SPLASH_CLOSE, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result);
    }
    const bool ended = WaitForSingleObject(FThread.Get(), kAnswerTimeoutMs) == WAIT_OBJECT_0;
    UnregisterClassA(kSplashFormClassName, FModule);
    return ended;
}

// Module-level state: the form (null until first use) and the disabled flag.
TSplashWindow* gSplash = nullptr;
bool gSplashUnavailable = false;  // the window could not be made: no further tries
bool gSplashDisabled = false;

}  // namespace

void TSplashForm::Display(const std::string& message, int position, int max) {
    if (gSplashDisabled) return;
    if (!gSplash && !gSplashUnavailable) {
        gSplash = TSplashWindow::Start();
        gSplashUnavailable = gSplash == nullptr;
    }
    if (!gSplash || gSplash->Failed()) return;
    gSplash->Update(message, position, max);
}

void TSplashForm::ShowProgress(int position, int max) { Display(std::string(), position, max); }

void TSplashForm::Clear() {
    if (!gSplash) return;
    if (!gSplash->Hide()) {
        DWORD err = GetLastError();
        throw Exception("TSplashForm.Clear: " +
                        (err ? SysErrorMessage(err) : std::string("the splash window does not answer")));
    }
}

bool SplashDisabledForModule() { return gSplashDisabled; }

void USplashForm_Initialize() { gSplashDisabled = HasCmdLineSwitch("-no-splash") && !HasCmdLineSwitch("-show-splash"); }

void USplashForm_Finalize() {
    if (!gSplash) return;
    // A thread that did not end may still use the object: it is left to it.
    if (gSplash->Close()) delete gSplash;
    gSplash = nullptr;
}
