// The page utility object: answers page scripts about the host from the component
// registry and reaches the host's windows through IMainForm.
#pragma once

#include "OrvelLib_TLB_Prepared.h"
#include "UComServer.h"

class TOrvel : public TAutoObject<IOrvel> {
public:
    TOrvel(TAutoObjectFactory* factory, IUnknown* outer) : TAutoObject<IOrvel>(factory, outer) {}

    HRESULT STDMETHODCALLTYPE FileExists(BSTR FileSpec, unsigned char* Value) override;
    HRESULT STDMETHODCALLTYPE SetHostInfo(IUnknown* MainForm) override;
    HRESULT STDMETHODCALLTYPE GetSlaveWindow(LONG Index, IUnknown** Value) override;
    HRESULT STDMETHODCALLTYPE GetHostAppVersion(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE GetHostAppBranch(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE GetHostAppTitle(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE SetHostAppTitle(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE GetUserLogin(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE GetUserName(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE GetDatabaseInfo(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE CloseSlaveWindow(LONG Index) override;

private:
    // Runs body with the string result cleared first; E_POINTER for a null result slot.
    template <class F>
    [[nodiscard]] HRESULT StringResult(BSTR* value, F&& body);
    std::string RegistryValue(const char* xpath);
    void AssertHost(int line);

    ComRef<IMainForm> FMainForm;
};

// Unit start-up: builds the class object of Orvel.
void UOrvel_Initialize();
