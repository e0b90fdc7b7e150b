/*
 * Carries errors across COM calls in both directions. HandleSafeCallException turns the exception
 * in flight into an HRESULT plus the thread's error object, and OleCheck turns a failed HRESULT
 * and that object back into an exception, so the message text survives the trip.
 */
#include "UComUtils.h"

#include <new>

HRESULT HandleSafeCallException(REFIID iid, const wchar_t* source) noexcept {
    std::string message;
    int helpContext = 0;
    HRESULT result = E_UNEXPECTED;
    try {
        // Rethrows the exception being handled to sort it by type, so this function may only be
        // called from inside a catch block; with no active exception the process ends here.
        throw;
    } catch (const EOleSysError& e) {
        message = e.Message();
        helpContext = e.HelpContext();
        // A code of zero or above would read as success to the caller, so E_UNEXPECTED stays then.
        if (e.ErrorCode() < 0) result = e.ErrorCode();
    } catch (const Exception& e) {
        message = e.Message();
        helpContext = e.HelpContext();
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    try {
        ComRef<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            create->SetGUID(iid);
            create->SetSource(const_cast<LPOLESTR>(source));
            std::wstring w = AnsiToWide(message);
            create->SetDescription(const_cast<LPOLESTR>(w.c_str()));
            create->SetHelpFile(nullptr);
            create->SetHelpContext(static_cast<DWORD>(helpContext));
            ComRef<IErrorInfo> info = create.Query<IErrorInfo>(IID_IErrorInfo);
            SetErrorInfo(0, info.Get());
        }
    } catch (...) {
        // No memory for the error information: the HRESULT still tells the caller.
    }
    return result;
}

void OleCheck(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    ComRef<IErrorInfo> info;
    // GetErrorInfo also takes the object off the thread, so a later failure cannot report this
    // text.
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        BStr desc, source, helpFile;
        DWORD helpContext = 0;
        info->GetDescription(desc.Put());
        info->GetSource(source.Put());
        info->GetHelpFile(helpFile.Put());
        info->GetHelpContext(&helpContext);
        std::string message = BstrToAnsi(desc.Get());
        if (!Trim(message).empty())
            throw EOleException(message, hr, BstrToAnsi(source.Get()), BstrToAnsi(helpFile.Get()),
                                static_cast<int>(helpContext));
    }
    std::string text = SysErrorMessage(static_cast<DWORD>(hr));
    if (text.empty()) text = Format("OLE error %.8X", static_cast<unsigned>(hr));
    throw EOleSysError(text, hr);
}
