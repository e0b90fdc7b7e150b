// The attributes of a type (TYPEATTR) and of a type library (TLIBATTR), held for one scope
// and given back to the interface that lent them when the holder goes, also on an error.
#pragma once

#include "UComRef.h"

#include <oaidl.h>

template <class Owner, class Attr, HRESULT (STDMETHODCALLTYPE Owner::*Get)(Attr**),
          void (STDMETHODCALLTYPE Owner::*Give)(Attr*)>
class TLentAttr {
public:
    // Asks owner for its attributes; Result() says how that went.
    explicit TLentAttr(Owner* owner) : FOwner(owner) {
        FResult = (owner->*Get)(&FAttr);
        if (FAILED(FResult)) FAttr = nullptr;
    }
    ~TLentAttr() {
        if (FAttr) (FOwner.Get()->*Give)(FAttr);
    }
    TLentAttr(const TLentAttr&) = delete;
    TLentAttr& operator=(const TLentAttr&) = delete;

    HRESULT Result() const { return FResult; }
    explicit operator bool() const { return FAttr != nullptr; }
    const Attr* operator->() const { return FAttr; }

private:
    ComRef<Owner> FOwner;
    Attr* FAttr = nullptr;
    HRESULT FResult;
};

using TTypeAttr = TLentAttr<ITypeInfo, TYPEATTR, &ITypeInfo::GetTypeAttr, &ITypeInfo::ReleaseTypeAttr>;
using TLibAttr = TLentAttr<ITypeLib, TLIBATTR, &ITypeLib::GetLibAttr, &ITypeLib::ReleaseTLibAttr>;
