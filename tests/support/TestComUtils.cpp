// COM helpers: the fake automation base (identity, error information, IDispatch
// refusals) and reading the coclasses of type-library files that nobody registered.
#include "ClassesLib_h.h"
#include "LintraLib_h.h"
#include "TestSupport.h"
#include "UClassInfoList.h"
#include "UComUtils.h"

#include <gtest/gtest.h>

#include <new>

namespace {

std::string TlbPath(const char* name) { return testsupport::ExeDir() + name; }

// A GUID in registry form takes 38 characters plus the terminator, so 40 wide characters hold it.
// The text comes with braces and upper-case hex digits, the form the expected strings below are
// written in.
std::string GuidText(const GUID& g) {
    wchar_t buf[40];
    StringFromGUID2(g, buf, 40);
    return WideToAnsi(buf);
}

// A factory-like object: two IDispatch-derived interfaces, errors tagged with the
// identity of ILintraFactory.
class TProbe : public TFakeAutoIntfObject<IFirst, ISecond> {
public:
    // The identity given to the base is neither IFirst nor ISecond, so a test can tell errors
    // tagged with the object's own IID from errors tagged with the interface that was called.
    TProbe() : TFakeAutoIntfObject(IID_ILintraFactory) {}
    HRESULT STDMETHODCALLTYPE One() override {
        // The 42 is the help context; it has to survive the trip through Safe and come out of
        // IErrorInfo::GetHelpContext.
        return Safe([] { throw Exception(testsupport::Cp1251(u8"Сбой в One"), 42); });
    }
    HRESULT STDMETHODCALLTYPE Two() override {
        // This exception carries its own COM code, which Safe has to return as it is, while the
        // plain Exception in One ends as E_UNEXPECTED.
        return Safe([] { throw EOleSysError("inner call failed", STG_E_FILENOTFOUND); });
    }
};

// Runs f and turns its outcome into text, so one string comparison covers both a wrong message and
// a missing assertion. An exception of another type is not caught here and fails the calling test.
template <class F>
std::string AssertionText(F&& f) {
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return "no assertion";
}

}  // namespace

TEST(FakeAutoIntfObject, IdentityAndInterfaces) {
    TProbe* p = new TProbe;
    // A raw pointer holds no reference: the first ComRef raises the count from 0 to 1, and p may
    // be used only while some reference is held.
    EXPECT_EQ(0, p->RefCount());  // zero once constructed
    ComRef<IFirst> first(p);
    EXPECT_EQ(1, p->RefCount());
    ComRef<IUnknown> unk = first.Query<IUnknown>();
    ComRef<ISecond> second = first.Query<ISecond>();
    ComRef<IDispatch> disp = second.Query<IDispatch>();
    ComRef<ISupportErrorInfo> sei = second.Query<ISupportErrorInfo>();
    ASSERT_TRUE(unk && second && disp && sei);
    // COM identity: IUnknown asked for through any interface of one object must give the same
    // pointer, since clients compare these pointers to tell objects apart.
    EXPECT_EQ(unk.Get(), second.Query<IUnknown>().Get());
    // Starts out non-null, so the check after the call proves that a refused QueryInterface
    // cleared the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_IThird, &none));
    EXPECT_EQ(nullptr, none);

    EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(IID_ILintraFactory));
    EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IXMLDefinable));

    // No type information and no late binding; out-parameters stay as they were.
    UINT n = 77;
    ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(2);
    DISPID id = 5;
    LPOLESTR name = const_cast<LPOLESTR>(L"One");
    EXPECT_EQ(E_NOTIMPL, disp->GetTypeInfoCount(&n));
    EXPECT_EQ(E_NOTIMPL, disp->GetTypeInfo(0, 0, &ti));
    EXPECT_EQ(E_NOTIMPL, disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    DISPPARAMS args{};
    EXPECT_EQ(E_NOTIMPL, disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &args, nullptr, nullptr, nullptr));
    EXPECT_EQ(77u, n);
    EXPECT_EQ(reinterpret_cast<ITypeInfo*>(2), ti);
    EXPECT_EQ(5, id);
    // Dropping the four queried references must leave just the one in first; a higher count would
    // mean that a Query or a conversion leaked a reference.
    unk = nullptr;
    second = nullptr;
    disp = nullptr;
    sei = nullptr;
    EXPECT_EQ(1, p->RefCount());
}

TEST(FakeAutoIntfObject, ErrorsBecomeErrorInfoTaggedWithItsIid) {
    ComRef<IFirst> first(new TProbe);
    // The error object belongs to the thread and outlives a test. Clearing it first ensures that
    // the one read below was set by this call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(E_UNEXPECTED, first->One());
    ComRef<IErrorInfo> info;
    // GetErrorInfo hands the object over and clears the thread's slot; with nothing set it returns
    // S_FALSE, which stops the test before info is used.
    ASSERT_EQ(S_OK, GetErrorInfo(0, info.Put()));
    GUID g{};
    BStr desc, source, helpFile;
    DWORD ctx = 0;
    info->GetGUID(&g);
    info->GetDescription(desc.Put());
    info->GetSource(source.Put());
    info->GetHelpFile(helpFile.Put());
    info->GetHelpContext(&ctx);
    EXPECT_TRUE(IsEqualGUID(IID_ILintraFactory, g)) << GuidText(g);
    // The message is thrown as code page 1251 bytes and must arrive as UTF-16, hence the
    // comparison with code points.
    EXPECT_EQ(std::wstring(L"\u0421\u0431\u043e\u0439 \u0432 One"), desc.Str());
    EXPECT_EQ(0u, source.Length());
    EXPECT_EQ(0u, helpFile.Length());
    EXPECT_EQ(42u, ctx);

    // The caller's side turns it back into the same message.
    try {
        // One is called again because the earlier GetErrorInfo took the error object away;
        // OleCheck needs a fresh one to rebuild the message.
        OleCheck(first->One());
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_EQ(testsupport::Cp1251(u8"Сбой в One"), e.Message());
        EXPECT_EQ(E_UNEXPECTED, e.ErrorCode());
    }
    ComRef<ISecond> second = first.Query<ISecond>();
    EXPECT_EQ(STG_E_FILENOTFOUND, second->Two());  // a COM error code passes unchanged
}

// Memory running out has one code at every boundary: E_OUTOFMEMORY, with the message for
// the boundaries that report one.
TEST(ComBoundary, OutOfMemoryIsEOutOfMemoryEverywhere) {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(E_OUTOFMEMORY, SafeCall(IID_ILintraFactory, nullptr, [] { throw std::bad_alloc(); }));
    ComRef<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, info.Put()));
    BStr desc;
    info->GetDescription(desc.Put());
    EXPECT_EQ(std::wstring(L"Out of memory"), desc.Str());

    // Calls CurrentExceptionResult from inside a catch block, where the exception is still
    // current. E_FAIL is the caller's fallback, and S_OK comes back only when raise threw nothing.
    const auto result = [](auto raise) {
        try {
            raise();
        } catch (...) {
            return CurrentExceptionResult(E_FAIL);
        }
        return S_OK;
    };
    EXPECT_EQ(E_OUTOFMEMORY, result([] { throw std::bad_alloc(); }));
    // Only the out-of-memory exception overrides the fallback; an ordinary Exception, and even a
    // thrown int, give the E_FAIL passed in.
    EXPECT_EQ(E_FAIL, result([] { throw Exception("no memory problem"); }));
    EXPECT_EQ(E_FAIL, result([] { throw 1; }));
}

TEST(TypeLibHelpers, ClassesOfUnregisteredLibraries) {
    struct Case {
        std::string File;
        std::string LibId;
        std::vector<std::string> Classes;  // "name {clsid}", in library order
    };
    const Case cases[] = {
        {TlbPath("ClassesLib.tlb"),
         "{6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A50}",
         {"Printer {6F1C2A21-3B4D-4E5F-8A9B-0C1D2E3F4A50}", "Archive {6F1C2A22-3B4D-4E5F-8A9B-0C1D2E3F4A50}"}},
        {TlbPath("NoClassesLib.tlb"), "{6F1C2A30-3B4D-4E5F-8A9B-0C1D2E3F4A50}", {}},
        // a component library: the type library embedded as its resource
        {testsupport::BuiltFile(ORVEL_DLL),
         "{3B1DF950-BBC6-45CF-AA2B-352B1EAF075B}",
         {"Orvel {BC68B3D1-5232-47C1-88AF-3D7454C906F8}"}},
    };
    for (const Case& c : cases) {
        ComRef<ITypeLib> tl;
        ASSERT_EQ(S_OK, LoadTypeLibFromFile(c.File, tl)) << c.File;
        ASSERT_TRUE(tl);
        EXPECT_EQ(c.LibId, GuidText(GetTypeLibGUID(tl.Get())));
        TClassInfoList list;
        // The seeded entry takes index 0 and shifts the classes by one: ClassesLib.tlb gives a
        // count of 3, with Printer at 1 and Archive at 2. For NoClassesLib.tlb the count stays 1
        // and the loop below does not run.
        list.Add(TClassInfo{GUID{}, "kept"});  // appended to, not cleared
        ExtractClassesInfo(tl.Get(), &list);
        ASSERT_EQ(static_cast<int>(c.Classes.size()) + 1, list.Count()) << c.File;
        EXPECT_EQ("kept", list.At(0).ClassName);
        for (int i = 1; i < list.Count(); ++i)
            EXPECT_EQ(c.Classes[i - 1], list.At(i).ClassName + " " + GuidText(list.At(i).CLSID));
    }
}

// Loads a good library into tl before each bad file, so an empty tl afterwards shows that the
// failed call let go of the old library and did not merely leave a null pointer alone.
void ExpectQuietFailures(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        ComRef<ITypeLib> tl;
        ASSERT_EQ(S_OK, LoadTypeLibFromFile(TlbPath("ClassesLib.tlb"), tl));
        // Starts as success, so a call that throws also fails the FAILED check instead of passing
        // on an unset value.
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = LoadTypeLibFromFile(f, tl));
        EXPECT_TRUE(FAILED(hr)) << f << ": " << std::hex << hr;
        EXPECT_FALSE(tl) << f;  // the former library was released
    }
}

using testsupport::RunningOnWine;

TEST(TypeLibHelpers, FilesWithoutTypeLibraryFailQuietly) {
    testsupport::TempDir dir;
    std::string noise;
    // Fixed pseudo-noise, the same in each run: the bytes begin 7, 138, 18, stay within 0 to 250
    // and repeat after 251.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 131 + 7) % 251);
    testsupport::WriteFile(dir.File("noise.tlb"), noise);
    testsupport::WriteFile(dir.File("text.tlb"), "not a type library\r\n");
    // The leading "MZ" is the signature of an executable, so this file looks like a module at its
    // start but has only noise where the headers belong.
    testsupport::WriteFile(dir.File("brokenpe.dll"), "MZ" + noise);
    ExpectQuietFailures(
        {dir.File("missing.tlb"), dir.File("noise.tlb"), dir.File("text.tlb"), dir.File("brokenpe.dll"), dir.Path()});
}

// A file that starts like a type library but is cut short.
TEST(TypeLibHelpers, TruncatedTypeLibraryFailsQuietly) {
    if (RunningOnWine())
        GTEST_SKIP() << "Wine's type-library loader stops the process (breakpoint exception) on a "
                        "truncated type library instead of returning an error";
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("cut.tlb"), testsupport::ReadFile(TlbPath("ClassesLib.tlb")).substr(0, 200));
    ExpectQuietFailures({dir.File("cut.tlb")});
}

TEST(TypeLibHelpers, Preconditions) {
    ComRef<ITypeLib> tl;
    ASSERT_EQ(S_OK, LoadTypeLibFromFile(TlbPath("ClassesLib.tlb"), tl));
    TClassInfoList list;
    // The expected texts include where each assertion stands in UComUtils.cpp, so adding or
    // removing lines above those checks means updating the strings here.
    EXPECT_EQ("Assertion failure (UComUtils.cpp, line 95)", AssertionText([] { GetTypeLibGUID(nullptr); }));
    EXPECT_EQ("Assertion failure (UComUtils.cpp, line 115)",
              AssertionText([&] { ExtractClassesInfo(nullptr, &list); }));
    // Passes a real library, so the first precondition holds and the one on the list is reached.
    EXPECT_EQ("Assertion failure (UComUtils.cpp, line 116)",
              AssertionText([&] { ExtractClassesInfo(tl.Get(), static_cast<TClassInfoList*>(nullptr)); }));
}
