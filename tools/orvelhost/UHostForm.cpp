/*
 * Implements the host's main form, both as the IMainForm object that the library calls and as the
 * real windows on the screen. The constructor makes the slave browsers, and CreateWindows adds the
 * windows later, so the form also answers calls while it has none. FWindow and the Window of each
 * slave tell whether a window exists; MainProc clears them when the main window is destroyed, and
 * the other methods test them before use. Hold pumps the messages that keep the windows alive for
 * a given time.
 */
#include "UHostForm.h"

#include "USysUtils.h"

#include <cstring>

namespace {

const char kMainClass[] = "OrvelHostMainForm";
const char kSlaveClass[] = "OrvelHostSlave";

// Runs an IMainForm body: no exception leaves the host; a failure goes to the thread's
// error object, as the library expects.
template <class F>
void HostSafe(F&& body) noexcept {
    try {
        // Clears what an earlier call left, so that an old error is not taken for a failure of
        // this one.
        SetErrorInfo(0, nullptr);
        body();
    } catch (const std::exception& e) {
        ComRef<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            BStr text(AnsiToWide(e.what()));
            create->SetDescription(text.Get());
            create->SetGUID(__uuidof(IMainForm));
            ComRef<IErrorInfo> info = create.Query<IErrorInfo>();
            SetErrorInfo(0, info.Get());
        }
    } catch (...) {}
}

// The copy comes from the COM task allocator, so the receiver can free it with CoTaskMemFree
// whatever runtime it uses. Null when memory runs out.
char* TaskCopy(const std::string& s) {
    char* p = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

bool RegisterClasses(HINSTANCE inst, WNDPROC mainProc) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = mainProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a class brush when it is given as the index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = kMainClass;
    // A class left by an earlier form in this process is as good as a new one.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kSlaveClass;
    return RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

THostMainForm::THostMainForm(std::string title, const std::vector<TSlaveKind>& kinds) : FTitle(std::move(title)) {
    // Slave numbers start at 1, so entry 0 is slave 1. Closing a slave empties its entry and does
    // not erase it, which keeps the other numbers valid.
    for (size_t i = 0; i < kinds.size(); ++i)
        FSlaves.push_back({kinds[i], CreateSlaveBrowser(kinds[i], static_cast<int>(i) + 1), nullptr});
}

THostMainForm::~THostMainForm() {
    // DestroyWindow calls MainProc with WM_DESTROY before it returns, and MainProc writes to this
    // form, so this must run while the members still exist.
    if (FWindow) DestroyWindow(FWindow);
}

HRESULT STDMETHODCALLTYPE THostMainForm::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is always given through the IDispatch base, as COM needs one fixed IUnknown pointer
    // to tell objects apart.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
        *ppv = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, __uuidof(IMainForm)))
        *ppv = static_cast<IMainForm*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE THostMainForm::AddRef() { return FRefs.AddRef(); }

ULONG STDMETHODCALLTYPE THostMainForm::Release() { return FRefs.Release(this); }

THostMainForm::Slave* THostMainForm::FindSlave(int number) {
    if (number < 1 || number > SlaveCount()) return nullptr;
    return &FSlaves[static_cast<size_t>(number) - 1];
}

IUnknown* STDMETHODCALLTYPE THostMainForm::GetSlaveBrowser(int index) {
    IUnknown* result = nullptr;
    // A number that names no open slave window has no browser control.
    HostSafe([&] {
        if (Slave* s = FindSlave(index)) result = s->Browser.CopyOut();
    });
    return result;
}

void STDMETHODCALLTYPE THostMainForm::CloseSlave(int index) {
    // Closing a window that is not open changes nothing.
    HostSafe([&] {
        Slave* s = FindSlave(index);
        // An empty Browser marks a closed slave, so a second close adds no second entry to
        // FClosed. A slave without a window can still be closed.
        if (!s || !s->Browser) return;
        s->Browser.Reset();
        if (s->Window) {
            DestroyWindow(s->Window);
            s->Window = nullptr;
        }
        FClosed.push_back(index);
    });
}

char* STDMETHODCALLTYPE THostMainForm::GetTitle() {
    char* result = nullptr;
    HostSafe([&] { result = TaskCopy(Title()); });
    return result;
}

void STDMETHODCALLTYPE THostMainForm::SetTitle(const char* title) {
    HostSafe([&] {
        std::string text = title ? title : "";
        // The window is changed first: if that fails, the exception leaves FTitle with the old
        // text. A null title counts as empty.
        if (FWindow && !SetWindowTextA(FWindow, text.c_str())) RaiseLastOSError();
        FTitle = text;
    });
}

std::string THostMainForm::Title() const {
    // While the window exists its text is the title; FTitle serves before it is created and after
    // it is destroyed.
    if (!FWindow) return FTitle;
    int n = GetWindowTextLengthA(FWindow);
    // One character more for the terminating zero. The reported length may exceed the real one, so
    // the text is then cut to what was copied.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(FWindow, &text[0], n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// In the order of closing: slave 3 and then slave 1 give "3,1".
std::string THostMainForm::ClosedSlaves() const {
    std::string s;
    for (int n : FClosed) {
        if (!s.empty()) s += ",";
        s += std::to_string(n);
    }
    return s;
}

// False means there is no window; a window with an empty title gives true and an empty text.
bool THostMainForm::WindowText(std::wstring& text) const {
    text.clear();
    if (!FWindow) return false;
    int n = GetWindowTextLengthW(FWindow);
    text.assign(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(FWindow, &text[0], n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return true;
}

LRESULT CALLBACK THostMainForm::MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        // Keeps the form pointer that CreateWindows passed as the last argument of
        // CreateWindowExA, for later messages to find.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (msg == WM_DESTROY) {
        // The form outlives its window: it keeps the last title and forgets the handles.
        if (auto* form = reinterpret_cast<THostMainForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA))) {
            // Must come before FWindow is cleared, since Title reads the window only while FWindow
            // is set.
            form->FTitle = form->Title();
            form->FWindow = nullptr;
            for (Slave& s : form->FSlaves) s.Window = nullptr;
        }
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

bool THostMainForm::CreateWindows() {
    if (FWindow) return true;
    HINSTANCE inst = GetModuleHandleA(nullptr);
    if (!RegisterClasses(inst, &THostMainForm::MainProc)) return false;
    HWND main = CreateWindowExA(0, kMainClass, FTitle.c_str(), WS_OVERLAPPEDWINDOW, 40, 30, 700, 460, nullptr, nullptr,
                                inst, this);
    if (!main) return false;
    FWindow = main;
    for (size_t i = 0; i < FSlaves.size(); ++i) {
        Slave& s = FSlaves[i];
        // A slave closed before the windows were made gets none.
        if (!s.Browser) continue;
        std::string caption = Format("Slave window %d: %s", static_cast<int>(i) + 1, SlaveKindName(s.Kind));
        // Three windows to a row: slave 5 has i = 4, so x = 10 + 1 * 225 = 235 and y = 10 + 1 *
        // 140 = 150.
        int x = 10 + static_cast<int>(i % 3) * 225, y = 10 + static_cast<int>(i / 3) * 140;
        s.Window = CreateWindowExA(0, kSlaveClass, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_BORDER, x,
                                   y, 215, 130, main, nullptr, inst, nullptr);
        // Indexed by the value of TSlaveKind, so the texts must stay in the order Html, None,
        // Text.
        static const char* const kPages[] = {"HTML page, window \"slave%d\"", "no document", "text document"};
        std::string page = Format(kPages[static_cast<int>(s.Kind)], static_cast<int>(i) + 1);
        if (s.Window)
            CreateWindowExA(0, "STATIC", page.c_str(), WS_CHILD | WS_VISIBLE, 8, 8, 195, 40, s.Window, nullptr, inst,
                            nullptr);
    }
    ShowWindow(main, SW_SHOWNORMAL);
    UpdateWindow(main);
    return true;
}

void THostMainForm::Hold(DWORD ms) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // The queue is emptied before the time is checked, so waiting messages are handled even
        // with ms = 0.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, 32 ms.
        DWORD passed = GetTickCount() - start;
        // FWindow becomes null when a dispatched message destroys the main window, which ends the
        // wait early.
        if (!FWindow || passed >= ms) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - passed, QS_ALLINPUT);
    }
}
