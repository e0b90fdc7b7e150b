/*
 * Puts the packing core behind COM: each call checks both stream pointers, passes them on with the
 * byte count and runs inside Safe, whose result is the HRESULT. The initializer registers the
 * class with the COM server, which must exist by then.
 */
#include "UPacker.h"

namespace {

TStream& CheckStream(TStream* s, const char* method, const char* which) {
    if (!s) throw EOleSysError(Format("TPacker.%s: no %s stream", method, which), E_POINTER);
    return *s;
}

}  // namespace

HRESULT STDMETHODCALLTYPE TPacker::Pack(TStream* Source, TStream* Target, LONG Count) {
    return Safe(
        [&] { PackImage(CheckStream(Source, "Pack", "source"), CheckStream(Target, "Pack", "target"), Count); });
}

HRESULT STDMETHODCALLTYPE TPacker::Unpack(TStream* Source, TStream* Target, LONG Count) {
    return Safe([&] {
        // A limit of -1 means none: the image's declared size is then not compared with a maximum.
        UnpackImage(CheckStream(Source, "Unpack", "source"), CheckStream(Target, "Unpack", "target"), Count, -1);
    });
}

HRESULT STDMETHODCALLTYPE TPacker::UnpackLimited(TStream* Source, TStream* Target, LONG Count, LONG MaxSize) {
    return Safe([&] {
        // UnpackImage takes a negative limit as no limit, so it has to be refused here; otherwise
        // -1 would lift the cap.
        if (MaxSize < 0)
            throw EPackerError(Format("TPacker.Unpack: invalid size limit %ld", static_cast<long>(MaxSize)));
        UnpackImage(CheckStream(Source, "Unpack", "source"), CheckStream(Target, "Unpack", "target"), Count, MaxSize);
    });
}

namespace {
TAutoObjectCore* CreatePacker(TAutoObjectFactory* factory, IUnknown* outer) { return new TPacker(factory, outer); }
}  // namespace

void UPacker_Initialize() {
    TComServer* server = TComServer::Instance();
    ORVEL_ASSERT(server != nullptr, "UPacker.cpp", __LINE__);
    // Stateless object: usable from any apartment without marshalling.
    server->AddFactory(
        new TAutoObjectFactory(CLSID_Packer, "TPacker", __uuidof(IPacker), &CreatePacker, TThreadingModel::Both));
}
