// The packer object: IPacker over zlib deflate.
//
// Packed image (little-endian): "ZPK1" (4 bytes), the content's size in bytes (uint32),
// then one zlib stream (RFC 1950, with its Adler-32) of the content.
#pragma once

#include "PackerLib_TLB_Prepared.h"
#include "UComServer.h"

#include <cstdint>

class EPackerError : public Exception {
public:
    using Exception::Exception;
};

constexpr int kPackedHeaderSize = 8;

// The work of the methods, on plain streams (they never raise from the streams' side:
// the callers' streams arrive wrapped, see PackerLib_TLB_Prepared.h).
void PackImage(TStream& source, TStream& target, int64_t count);
// maxSize < 0: no limit besides the size the image declares.
void UnpackImage(TStream& source, TStream& target, int64_t count, int64_t maxSize);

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
