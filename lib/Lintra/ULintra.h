// The component factory of the process. It keeps the registry element it was
// initialised from, its file records and its named interfaces.
#pragma once

#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"

#include <map>
#include <string>
#include <vector>

class TLintraFactory : public TFakeAutoIntfObject<IXMLDefinable, ILintraFactory> {
public:
    // A new factory with its ILintraFactory reference. The module holding the factory's
    // code is pinned: the factory must outlive every module that may still call it.
    static ComRef<ILintraFactory> Create();

    // IXMLDefinable
    HRESULT STDMETHODCALLTYPE InitFromXML(IUnknown* node) override;

    // ILintraFactory
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLNode(IUnknown* node, BSTR classPath, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLStr(BSTR xml, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLFile(BSTR fileSpec, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObjectByCLSID(REFCLSID clsid, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE CreateObject(BSTR classPath, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE GetRegistryNode(IUnknown** node) override;
    HRESULT STDMETHODCALLTYPE CreateObjectFromXPath(BSTR xpath, IUnknown** obj) override;
    HRESULT STDMETHODCALLTYPE SaveNamedIntf(BSTR name, IUnknown* intf, unsigned char* isNew) override;
    HRESULT STDMETHODCALLTYPE DeleteNamedIntf(BSTR name, unsigned char* existed) override;
    HRESULT STDMETHODCALLTYPE LoadNamedIntf(BSTR name, IUnknown** intf, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetFileSpecByAlias(BSTR alias, BSTR* fileSpec, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetFileCount(long* count) override;
    HRESULT STDMETHODCALLTYPE GetFileInfo(long index, TLintraFileInfo* info, unsigned char* given) override;
    HRESULT STDMETHODCALLTYPE GetFileVersion(LPCSTR fileName, TLintraFileInfo* info, unsigned char* found) override;
    HRESULT STDMETHODCALLTYPE GetPublicKey(void* keyHolder) override;
    HRESULT STDMETHODCALLTYPE IsDesignMode(unsigned char* value) override;

private:
    TLintraFactory();
    ~TLintraFactory() override;

    // Initialisation from the registry element.
    void Init(IXMLDOMNode* registry);
    [[noreturn]] void NotAvailable(const char* operation);

    TXMLNode FRegistryNode;
    std::vector<TLintraFileRecord> FFiles;          // in registry order
    std::map<std::string, size_t> FFileIndex;       // upper-case path -> index
    std::map<std::string, size_t> FAliasIndex;      // upper-case alias -> index
    std::map<std::string, ComRef<IUnknown>> FNamedIntfs;  // upper-case name -> reference
};
