#include "UComUtils.h"

#include "UTypeAttr.h"

#include <new>

HRESULT HandleSafeCallException(REFIID iid, const wchar_t* source) noexcept {
    std::string message;
    int helpContext = 0;
    HRESULT result = E_UNEXPECTED;
    try {
        // Rethrowing lets the handlers below sort the active exception by type; with none active,
        // this would call std::terminate.
        throw;
    } catch (const EOleSysError& e) {
        message = e.Message();
        helpContext = e.HelpContext();
        // Zero or positive codes read as success to the caller, so they leave E_UNEXPECTED in
        // place: 0x80004002 is passed on, 1 is not.
        if (e.ErrorCode() < 0) result = e.ErrorCode();
    } catch (const Exception& e) {
        message = e.Message();
        helpContext = e.HelpContext();
    } catch (const std::bad_alloc&) {
        message = "Out of memory";
        result = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    // The function is noexcept, so a throw from the text conversion must end here or the process
    // would terminate.
    try {
        ComRef<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            create->SetGUID(iid);
            create->SetSource(const_cast<LPOLESTR>(source));
            std::wstring w = AnsiToWide(message);
            create->SetDescription(const_cast<LPOLESTR>(w.c_str()));
            create->SetHelpFile(nullptr);
            create->SetHelpContext(static_cast<DWORD>(helpContext));
            ComRef<IErrorInfo> info = create.Query<IErrorInfo>();
            SetErrorInfo(0, info.Get());
        }
    } catch (...) {
        // No memory for the error information: the HRESULT still tells the caller.
    }
    return result;
}

HRESULT CurrentExceptionResult(HRESULT other) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return other;
    }
}

void OleCheck(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    ComRef<IErrorInfo> info;
    // GetErrorInfo also removes the object from the thread, and answers S_FALSE, itself a success
    // code, when there is none.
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
    throw EOleSysError(OleErrorText(hr), hr);
}

std::string OleErrorText(HRESULT hr) {
    std::string text = SysErrorMessage(static_cast<DWORD>(hr));
    if (text.empty()) text = Format("OLE error %.8X", static_cast<unsigned>(hr));
    return text;
}

namespace {
constexpr const char* kUnit = kUComUtilsUnit;
}

HRESULT LoadTypeLibFromFile(const std::string& fileName, ComRef<ITypeLib>& typeLib) {
    typeLib = nullptr;
    try {
        std::wstring w = AnsiToWide(fileName);
        return LoadTypeLibEx(w.c_str(), REGKIND_NONE, typeLib.Put());
    } catch (...) {
        return E_OUTOFMEMORY;  // the only way the conversion fails
    }
}

GUID GetTypeLibGUID(ITypeLib* typeLib) {
    ORVEL_ASSERT(typeLib != nullptr, kUnit, 95);
    TLibAttr attr(typeLib);
    // After a failed call the holder has no attributes, so the result is checked before they are
    // dereferenced.
    OleCheck(attr.Result());
    return attr->guid;
}

void ForEachCoClass(ITypeLib* typeLib, const std::function<void(const TClassInfo&)>& add) {
    ORVEL_ASSERT(typeLib != nullptr, kUnit, 115);
    const UINT count = typeLib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        if (typeLib->GetTypeInfoType(i, &kind) != S_OK) RaiseLastOSError();
        if (kind != TKIND_COCLASS) continue;
        ComRef<ITypeInfo> info;
        if (typeLib->GetTypeInfo(i, info.Put()) != S_OK) RaiseLastOSError();
        TClassInfo item;
        {
            // The inner scope gives the TYPEATTR back before add runs; the GUID has been copied
            // out by then.
            TTypeAttr attr(info.Get());
            OleCheck(attr.Result());
            item.CLSID = attr->guid;
        }
        BStr name;
        OleCheck(info->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr));
        item.ClassName = BstrToAnsi(name.Get());
        add(item);
    }
}
