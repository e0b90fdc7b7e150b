#include "ServerModule.h"
#include "UTypeAttr.h"

#include <gtest/gtest.h>
#include <oleauto.h>

namespace {

const CLSID kOtherClsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// An outer object for aggregation: holds the inner unknown, forwards IOrvel requests.
struct Outer : IUnknown {
    long refs = 1;
    IUnknown* inner = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

}  // namespace

TEST(ComServer, ExportsByOrdinal) {
    ServerModule m;
    ASSERT_NE(nullptr, m.Module);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m.Module, "DllUnregisterServer")),
              reinterpret_cast<void*>(m.Unregister));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m.Module, "DllRegisterServer")),
              reinterpret_cast<void*>(m.Register));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m.Module, "DllCanUnloadNow")),
              reinterpret_cast<void*>(m.CanUnloadNow));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m.Module, MAKEINTRESOURCEA(4))),
              reinterpret_cast<void*>(m.GetClassObject));
}

TEST(ComServer, ClassObjectLookup) {
    ServerModule m;
    // The pointer starts out as a non-null value, so finding null afterwards proves that the
    // failing call cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m.GetClassObject(kOtherClsid, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    // With no place for the result the call must report E_POINTER instead of writing through null.
    EXPECT_EQ(E_POINTER, m.GetClassObject(CLSID_Orvel, IID_IClassFactory, nullptr));
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, m.GetClassObject(CLSID_Orvel, IID_IDispatch, &p));
    EXPECT_EQ(nullptr, p);
    ComRef<IUnknown> unk;
    EXPECT_EQ(S_OK, m.GetClassObject(CLSID_Orvel, IID_IUnknown, unk.PutVoid()));
}

TEST(ComServer, CreateInstanceArguments) {
    ServerModule m;
    ComRef<IClassFactory> cf = m.Factory();
    ASSERT_TRUE(cf);
    EXPECT_EQ(E_POINTER, cf->CreateInstance(nullptr, IID_IOrvel, nullptr));
    Outer outer;
    void* p = reinterpret_cast<void*>(1);
    // COM lets an outer object ask only for IUnknown at creation, so the same outer object is
    // refused here for IOrvel and accepted in the aggregation test.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, cf->CreateInstance(&outer, IID_IOrvel, &p));
    EXPECT_EQ(nullptr, p);
    p = reinterpret_cast<void*>(1);
    // The class can be created but does not offer this interface, so the failure comes after an
    // object has been made.
    EXPECT_EQ(E_NOINTERFACE, cf->CreateInstance(nullptr, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    // The failed request destroyed the object it made: nothing stays alive.
    cf.Reset();
    EXPECT_EQ(S_OK, m.CanUnloadNow());
}

TEST(ComServer, AggregationDelegatesToTheOuterObject) {
    ServerModule m;
    ComRef<IClassFactory> cf = m.Factory();
    Outer outer;
    ComRef<IUnknown> inner;
    // This IUnknown is the inner object's own and does not delegate. It is the one reference that
    // controls the inner object's lifetime, which is why the test keeps it until last.
    ASSERT_EQ(S_OK, cf->CreateInstance(&outer, IID_IUnknown, inner.PutVoid()));
    outer.inner = inner.Get();
    ComRef<IOrvel> orvel;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IOrvel, orvel.PutVoid()));
    // The object's IUnknown methods are the outer object's.
    ComRef<IUnknown> identity;
    ASSERT_EQ(S_OK, orvel->QueryInterface(IID_IUnknown, identity.PutVoid()));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.Get());
    long before = outer.refs;
    orvel->AddRef();
    // AddRef on an interface of the inner object must raise the outer count, because the aggregate
    // lives and dies as one object.
    EXPECT_EQ(before + 1, outer.refs);
    orvel->Release();
    // Order matters from here on: interfaces that delegate to the outer object go first, then the
    // outer object's pointer, and the inner unknown last, since releasing it ends the object
    // behind the others.
    identity.Reset();
    orvel.Reset();
    outer.inner = nullptr;
    inner.Reset();
    cf.Reset();
    EXPECT_EQ(S_OK, m.CanUnloadNow());
}

TEST(ComServer, CanUnloadNowCountsObjectsClassObjectsAndLocks) {
    ServerModule m;
    EXPECT_EQ(S_OK, m.CanUnloadNow());
    ComRef<IClassFactory> cf = m.Factory();
    // A class object alone keeps the library in use; after the reset below, the created object
    // alone must do the same.
    EXPECT_EQ(S_FALSE, m.CanUnloadNow());
    ComRef<IOrvel> o;
    ASSERT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IOrvel, o.PutVoid()));
    cf.Reset();
    EXPECT_EQ(S_FALSE, m.CanUnloadNow());
    o.Reset();
    EXPECT_EQ(S_OK, m.CanUnloadNow());

    cf = m.Factory();
    EXPECT_EQ(S_OK, cf->LockServer(TRUE));
    IClassFactory* raw = cf.Get();
    // The extra reference outlives cf.Reset, and the Release after it drops the last one the test
    // holds. From then on only the server lock can explain S_FALSE.
    raw->AddRef();
    cf.Reset();
    raw->Release();
    EXPECT_EQ(S_FALSE, m.CanUnloadNow());  // locked
    // The unlock goes through a newly requested class object, so the lock must belong to the
    // server as a whole and not to the reference that set it.
    cf = m.Factory();
    EXPECT_EQ(S_OK, cf->LockServer(FALSE));
    cf.Reset();
    EXPECT_EQ(S_OK, m.CanUnloadNow());
}

TEST(ComServer, TypeLibraryAsDeclared) {
    ServerModule m;
    ComRef<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadTypeLibEx(AnsiToWide(testsupport::BuiltFile(ORVEL_DLL)).c_str(), REGKIND_NONE, lib.Put()));
    {
        TLibAttr la(lib.Get());
        ASSERT_EQ(S_OK, la.Result());
        EXPECT_TRUE(IsEqualGUID(LIBID_OrvelLib, la->guid));
        EXPECT_EQ(1, la->wMajorVerNum);
        EXPECT_EQ(0, la->wMinorVerNum);
        EXPECT_EQ(1033u, la->lcid);
        EXPECT_EQ(SYS_WIN32, la->syskind);
    }
    BStr name, doc;
    ASSERT_EQ(S_OK, lib->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, nullptr));
    EXPECT_EQ(L"OrvelLib", name.Str());
    EXPECT_EQ(L"OrvelLib Library", doc.Str());

    ComRef<ITypeInfo> intf;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_IOrvel, intf.Put()));
    WORD funcs = 0;
    {
        TTypeAttr ta(intf.Get());
        ASSERT_EQ(S_OK, ta.Result());
        EXPECT_EQ(TKIND_INTERFACE, ta->typekind);
        EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
        EXPECT_FALSE(ta->wTypeFlags & TYPEFLAG_FDUAL);
        EXPECT_FALSE(ta->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
        funcs = ta->cFuncs;
    }

    struct Expect {
        const wchar_t* name;
        MEMBERID id;
        int params;
    } expected[] = {
        {L"FileExists", 1, 2},        {L"SetHostInfo", 2, 1},       {L"GetSlaveWindow", 3, 2},
        {L"GetHostAppVersion", 4, 1}, {L"GetHostAppBranch", 5, 1},  {L"GetHostAppTitle", 6, 1},
        {L"SetHostAppTitle", 7, 1},   {L"GetUserLogin", 8, 1},      {L"GetUserName", 9, 1},
        {L"GetDatabaseInfo", 10, 1},  {L"CloseSlaveWindow", 12, 1},
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], funcs);
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(S_OK, intf->GetFuncDesc(i, &fd));
        BStr fname;
        intf->GetDocumentation(fd->memid, fname.Put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(expected[i].name, fname.Str());
        EXPECT_EQ(expected[i].id, fd->memid) << i;
        EXPECT_EQ(expected[i].params, fd->cParams) << i;
        // A result parameter is out + retval.
        if (fd->cParams > 0 && (fd->lprgelemdescParam[fd->cParams - 1].paramdesc.wParamFlags & PARAMFLAG_FOUT)) {
            EXPECT_TRUE(fd->lprgelemdescParam[fd->cParams - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) << i;
        }
        if (fd->memid == 3) {
            const PARAMDESC& pd = fd->lprgelemdescParam[0].paramdesc;
            EXPECT_TRUE(pd.wParamFlags & PARAMFLAG_FIN);
            EXPECT_TRUE(pd.wParamFlags & PARAMFLAG_FOPT);
            ASSERT_TRUE(pd.wParamFlags & PARAMFLAG_FHASDEFAULT);
            EXPECT_EQ(VT_I4, pd.pparamdescex->varDefaultValue.vt);
            EXPECT_EQ(0, pd.pparamdescex->varDefaultValue.lVal);
        }
        intf->ReleaseFuncDesc(fd);
    }

    ComRef<ITypeInfo> cls;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_Orvel, cls.Put()));
    {
        TTypeAttr ta(cls.Get());
        ASSERT_EQ(S_OK, ta.Result());
        EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCANCREATE);
    }
    BStr cname, cdoc;
    cls->GetDocumentation(-1, cname.Put(), cdoc.Put(), nullptr, nullptr);
    EXPECT_EQ(L"Orvel", cname.Str());
    EXPECT_EQ(0u, cdoc.Length());
}

TEST(ComServer, DispatchFromTypeInformation) {
    ServerModule m;
    ComRef<IOrvel> o = m.NewOrvel();
    ASSERT_TRUE(o);
    UINT count = 0;
    EXPECT_EQ(S_OK, o->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    ComRef<ITypeInfo> ti;
    // One type info is offered, so 0 is the only valid index and 1 is just out of range.
    EXPECT_EQ(DISP_E_BADINDEX, o->GetTypeInfo(1, 0, ti.Put()));
    ASSERT_EQ(S_OK, o->GetTypeInfo(0, 0, ti.Put()));
    {
        TTypeAttr ta(ti.Get());
        ASSERT_EQ(S_OK, ta.Result());
        EXPECT_TRUE(IsEqualGUID(IID_IOrvel, ta->guid));
    }

    LPOLESTR names[] = {const_cast<LPOLESTR>(L"FileExists")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, o->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(1, id);
    Variant arg(BStr(L"C:\\windows\\system32\\kernel32.dll"));
    DISPPARAMS dp = {&arg.Ref(), nullptr, 1, 0};
    Variant result;
    // The id found by name is used for the call, so lookup and call must agree. The result comes
    // back as a one-byte integer with value 1, not as a VARIANT_BOOL, whose true value is -1.
    ASSERT_EQ(S_OK, o->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, result.Put(), nullptr, nullptr));
    EXPECT_EQ(VT_UI1, result.Ref().vt);
    EXPECT_EQ(1, result.Ref().bVal);

    ComRef<ISupportErrorInfo> sei = o.Query<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(IID_IOrvel));
    // An interface without error information is answered with S_FALSE, which is a success code, so
    // a check with SUCCEEDED would not tell the two answers apart.
    EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IClassFactory));
    ComRef<IProvideClassInfo> pci = o.Query<IProvideClassInfo>();
    ASSERT_TRUE(pci);
    ComRef<ITypeInfo> cti;
    ASSERT_EQ(S_OK, pci->GetClassInfo(cti.Put()));
    TTypeAttr cta(cti.Get());
    ASSERT_EQ(S_OK, cta.Result());
    // The class info must describe the class itself, hence the CLSID here, whereas GetTypeInfo
    // above gave the interface.
    EXPECT_TRUE(IsEqualGUID(CLSID_Orvel, cta->guid));
}
