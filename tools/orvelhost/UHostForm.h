// The host's main form: a real main window when the process has a display, numbered
// slave windows with their browser controls, and IMainForm for the page utility object.
#pragma once

#include "OrvelLib_TLB_Prepared.h"
#include "UHostBrowser.h"

#include <atomic>
#include <string>
#include <vector>

class THostMainForm : public IMainForm, public TDispatchNotImpl {
public:
    // Slave window i+1 shows a page of kinds[i]. No window is created yet.
    THostMainForm(std::string title, const std::vector<TSlaveKind>& kinds);
    ~THostMainForm() override;
    THostMainForm(const THostMainForm&) = delete;
    THostMainForm& operator=(const THostMainForm&) = delete;

    // IUnknown (IDispatch is the identity, so scripts can hand the form over)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMainForm
    IUnknown* STDMETHODCALLTYPE GetSlaveBrowser(int index) override;
    void STDMETHODCALLTYPE CloseSlave(int index) override;
    char* STDMETHODCALLTYPE GetTitle() override;
    void STDMETHODCALLTYPE SetTitle(const char* title) override;

    // Creates the main window and the slave windows; false when the process has no
    // display (the form then lives without windows: the title is kept here).
    [[nodiscard]] bool CreateWindows();
    // Pumps the window messages for `ms` milliseconds or until the main window closes.
    void Hold(DWORD ms);

    std::string Title() const;
    // Numbers of the slave windows closed so far, in the order of closing: "1,3".
    std::string ClosedSlaves() const;
    HWND Window() const noexcept { return FWindow; }
    // The real main window's text read back from the window system.
    bool WindowText(std::wstring& text) const;
    int SlaveCount() const noexcept { return static_cast<int>(FSlaves.size()); }

private:
    struct Slave {
        TSlaveKind Kind;
        ComRef<IUnknown> Browser;  // empty once closed
        HWND Window = nullptr;
    };
    static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    Slave* FindSlave(int number);

    TRefCount FRefs;
    std::string FTitle;
    std::vector<Slave> FSlaves;
    std::vector<int> FClosed;
    HWND FWindow = nullptr;
};
