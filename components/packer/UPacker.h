// The packer object: IPacker over the packing of UPackerCore.
#pragma once

#include "PackerLib_TLB_Prepared.h"
#include "UComServer.h"
#include "UPackerCore.h"

#include <cstdint>

class TPacker : public TAutoObject<IPacker> {
public:
    using TAutoObject<IPacker>::TAutoObject;
    HRESULT STDMETHODCALLTYPE Pack(TStream* Source, TStream* Target, LONG Count) override;
    HRESULT STDMETHODCALLTYPE Unpack(TStream* Source, TStream* Target, LONG Count) override;
    HRESULT STDMETHODCALLTYPE UnpackLimited(TStream* Source, TStream* Target, LONG Count, LONG MaxSize) override;
    // The methods take raw stream pointers: late-bound callers (scripts) could pass any
    // number as one, so nothing is invoked through IDispatch.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

void UPacker_Initialize();
