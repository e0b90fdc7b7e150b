// TDistPacker on real files: verification, the check pass and the replace pass, every
// verdict the factory and the producer tool rely on. Distributives are made here from
// the byte layout (tag, packed image, trailer, signature) with a key generated per test.
#include "DistFixture.h"
#include "PackerLib_TLB_Prepared.h"
#include "ShaCrcUnit.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

IPacker* Packer() { return distfixture::Packer(testsupport::BuiltFile(PACKER_DLL).c_str()); }
using distfixture::Signer;
using distfixture::TDistSpec;
std::string Random(size_t n, unsigned seed) { return distfixture::Content(n, seed); }
std::string MakeDistBytes(const TDistSpec& spec) { return distfixture::MakeDistBytes(Packer(), spec); }

// An application folder T\App\bin\ with the distributives under T\App\.dist\; the
// current folder is T, so the short names in messages are relative to it.
class DistPackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cur[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, cur);
        FOldDir = cur;
        SetCurrentDirectoryA(T.Path().c_str());
        CreateDirectoryA(T.File("App").c_str(), nullptr);
        CreateDirectoryA(T.File("App\\bin").c_str(), nullptr);
        Dp = std::make_unique<TDistPacker>(Packer());
        Dp->DigSign().PublicKeyValue() = Signer().PublicKeyValue();
    }
    void TearDown() override {
        Dp.reset();
        SetCurrentDirectoryA(FOldDir.c_str());
    }
    std::string App() const { return T.File("App\\bin\\"); }
    // Writes the distributive of App\bin\<name> at version and points the packer at it.
    std::string Place(const std::string& name, const TDistSpec& spec, const std::string& version = "5.1.2.3") {
        Dp->SetFileSpec(App() + name);
        Dp->FileVerStr = version;
        Dp->DistFileSpec.clear();
        Dp->ResolveFileSpecs("", App());
        CheckDirAccess(ExtractFilePath(Dp->DistFileSpec));
        WriteFile(Dp->DistFileSpec, MakeDistBytes(spec));
        return Dp->DistFileSpec;
    }
    bool TempLeft(const std::string& name) { return !distfixture::RestoreTemps(App() + name).empty(); }

    TempDir T;
    std::string FOldDir;
    std::unique_ptr<TDistPacker> Dp;
};

TEST_F(DistPackerTest, IdenticalFileIsLeftAlone) {
    TDistSpec spec;
    spec.Content = Random(100000, 1);
    Place("x.dll", spec);
    WriteFile(App() + "x.dll", spec.Content);
    EXPECT_EQ(App() + "x.dll", Dp->FileSpec);
    EXPECT_EQ(T.File("App\\.dist\\x.dll.5.1.2.3.dist"), Dp->DistFileSpec);
    // Read-only: any write would fail, so an empty answer with replace set proves none.
    SetFileAttributesA((App() + "x.dll").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ("", Dp->CheckAndReplace(false));
    EXPECT_EQ("", Dp->CheckAndReplace(true));
    SetFileAttributesA((App() + "x.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(spec.Content, ReadFile(App() + "x.dll"));
}

TEST_F(DistPackerTest, MissingFileIsCreatedWithItsFolders) {
    TDistSpec spec;
    spec.Content = Random(70000, 2);
    Place("lib\\sub\\x.dll", spec);
    EXPECT_EQ("File \"App\\bin\\lib\\sub\\x.dll\" not exist", Dp->CheckAndReplace(false));
    EXPECT_FALSE(FileOrDirExists(App() + "lib"));
    EXPECT_EQ("File \"App\\bin\\lib\\sub\\x.dll\" not exist", Dp->CheckAndReplace(true));
    EXPECT_EQ(spec.Content, ReadFile(App() + "lib\\sub\\x.dll"));
    EXPECT_FALSE(TempLeft("lib\\sub\\x.dll"));
    EXPECT_EQ("", Dp->CheckAndReplace(false));
}

TEST_F(DistPackerTest, OtherContentOfTheSameSizeIsReplaced) {
    TDistSpec spec;
    spec.Content = Random(50000, 3);
    Place("x.dll", spec);
    std::string other = spec.Content;
    other[25000] ^= 1;
    WriteFile(App() + "x.dll", other);
    const std::string text =
        "File \"App\\bin\\x.dll\" is not equals to distributive file \"App\\.dist\\x.dll.5.1.2.3.dist\"";
    EXPECT_EQ(text, Dp->CheckAndReplace(false));
    EXPECT_EQ(other, ReadFile(App() + "x.dll"));
    EXPECT_EQ(text, Dp->CheckAndReplace(true));
    EXPECT_EQ(spec.Content, ReadFile(App() + "x.dll"));
    // Another size is found by the size alone.
    WriteFile(App() + "x.dll", spec.Content + "!");
    EXPECT_EQ(text, Dp->CheckAndReplace(true));
    EXPECT_EQ(spec.Content, ReadFile(App() + "x.dll"));
}

// One flipped byte anywhere (tag, packed image, each trailer field, signature): the
// signature fails; returned as text with replace clear, raised with replace set.
TEST_F(DistPackerTest, EveryFlippedByteFailsTheSignature) {
    TDistSpec spec;
    spec.Content = Random(3000, 4);
    const std::string dist = Place("x.dll", spec);
    const std::string good = ReadFile(dist);
    WriteFile(App() + "x.dll", "old");
    const std::string message =
        "Verification digital signature of distributive file App\\.dist\\x.dll.5.1.2.3.dist failed";
    const size_t n = good.size();
    for (size_t pos : {size_t(0), size_t(3), size_t(4), n / 2, n - 88, n - 84, n - 80, n - 65, n - 64, n - 1}) {
        std::string bad = good;
        bad[pos] ^= 0x10;
        WriteFile(dist, bad);
        EXPECT_EQ(message, Dp->CheckAndReplace(false)) << pos;
        EXPECT_EQ(message, testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); }))
            << pos;
        EXPECT_EQ("old", ReadFile(App() + "x.dll")) << pos;
    }
    // Cut to 64 bytes and to nothing: no signature at all.
    for (size_t len : {size_t(64), size_t(0)}) {
        WriteFile(dist, good.substr(0, len));
        EXPECT_EQ(message, Dp->CheckAndReplace(false)) << len;
    }
}

TEST_F(DistPackerTest, LayoutVerdictsOfValidlySignedDistributives) {
    WriteFile(App() + "x.dll", "old");
    TDistSpec tag;
    tag.Content = "content";
    tag.Tag = "DSIH";
    Place("x.dll", tag);
    EXPECT_EQ("Signature of distributive file App\\.dist\\x.dll.5.1.2.3.dist is mismatch \"DSIG\"",
              Dp->CheckAndReplace(false));

    // Named 5.1.2.4, the trailer says 5.1.2.3.
    TDistSpec version;
    version.Content = "content";
    Place("x.dll", version, "5.1.2.4");
    const std::string mismatch =
        "Version 5.1.2.4 in distributive file App\\.dist\\x.dll.5.1.2.4.dist mismatch version 5.1.2.3 in file body";
    EXPECT_EQ(mismatch, Dp->CheckAndReplace(false));
    EXPECT_EQ(mismatch, testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); }));
    // Leading zeros in the name never equal the printed trailer version.
    Place("x.dll", version, "05.1.2.3");
    EXPECT_EQ(
        "Version 05.1.2.3 in distributive file App\\.dist\\x.dll.05.1.2.3.dist mismatch version 5.1.2.3 in file body",
        Dp->CheckAndReplace(false));

    Dp->DistFileSpec = T.File("App\\.dist\\x.dll.9.9.9.9.dist");
    EXPECT_EQ("Distributive file App\\.dist\\x.dll.9.9.9.9.dist not exists", Dp->CheckAndReplace(false));
    EXPECT_EQ("Distributive file App\\.dist\\x.dll.9.9.9.9.dist not exists",
              testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); }));
    EXPECT_EQ("old", ReadFile(App() + "x.dll"));
}

// Signed trailers that no content matches: the check pass cannot tell (it never unpacks),
// the replace pass refuses and the installed file stays as it was.
TEST_F(DistPackerTest, ContentThatDoesNotMatchItsTrailerIsNeverInstalled) {
    const std::string content = Random(40000, 5);
    const struct {
        bool CRCGiven;
        uint32_t CRC;
        bool SizeGiven;
        uint32_t Size;
        const char* Reason;
    } cases[] = {
        {true, 0x12345678u, false, 0, "CRC32 of distributive file App\\.dist\\x.dll.5.1.2.3.dist is invalid"},
        {false, 0, true, 40001, "Size of distributive file %DIST% is invalid"},
        {false, 0, true, 39999, "Size of distributive file %DIST% is invalid"},
        {false, 0, true, 0x80000000u, "Size of distributive file %DIST% is invalid"},
        {false, 0, true, 0xFFFFFFFFu, "Size of distributive file %DIST% is invalid"},
    };
    for (const auto& c : cases) {
        TDistSpec spec;
        spec.Content = content;
        spec.CRCGiven = c.CRCGiven;
        spec.CRC = c.CRC;
        spec.SizeGiven = c.SizeGiven;
        spec.Size = c.Size;
        const std::string dist = Place("x.dll", spec);
        WriteFile(App() + "x.dll", "old file");
        std::string reason = c.Reason;
        size_t p = reason.find("%DIST%");
        if (p != std::string::npos) reason.replace(p, 6, dist);  // this message shows the full name
        EXPECT_EQ("Cannot replace file \"App\\bin\\x.dll\", error:\r\n" + reason,
                  testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); }))
            << c.Size;
        EXPECT_EQ("old file", ReadFile(App() + "x.dll"));
        EXPECT_FALSE(TempLeft("x.dll"));
        // Unpacking into a sink gives the same verdict (the producer tool's verify).
        TDistInfo info;
        TDistContentSink sink;
        EXPECT_EQ(reason, testsupport::Raised<EDistPackerError>([&] { Dp->ReadDistFile(&sink, true, true, info); }));
    }
}

TEST_F(DistPackerTest, UnpackToMemoryChecksTheContent) {
    TDistSpec spec;
    spec.Content = Random(20000, 6);
    Place("x.dll", spec);
    TDistInfo info;
    TMemoryStream out;
    Dp->ReadDistFile(&out, true, true, info);
    EXPECT_EQ(spec.Content, out.Bytes());
    EXPECT_EQ("5.1.2.3", info.Version);
    EXPECT_EQ(20000u, info.Size);
    EXPECT_EQ(CalcCRC32(spec.Content.data(), 20000), info.CRC);
    // The stream form of verification agrees.
    TFileStream f(Dp->DistFileSpec, TFileMode::OpenRead);
    TMemoryStream again;
    TDistInfo info2;
    Dp->UnpackStream(&f, &again, true, true, info2);
    EXPECT_EQ(spec.Content, again.Bytes());
}

TEST_F(DistPackerTest, LockedInstalledFileKeepsItsBytes) {
    TDistSpec spec;
    spec.Content = Random(30000, 7);
    Place("x.dll", spec);
    WriteFile(App() + "x.dll", "locked old");
    const std::string target = App() + "x.dll";
    // Another process's open file that admits readers only: no rename over it, no delete.
    TFileHandle h(CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    const std::string error =
        testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); });
    h.Reset();
    EXPECT_EQ(0u,
              error.find("Cannot replace file \"App\\bin\\x.dll\", error:\r\nCannot create file \"" + target + "\". "))
        << error;
    EXPECT_EQ("locked old", ReadFile(target));
    EXPECT_FALSE(TempLeft("x.dll"));
}

// A distributive swapped for another valid one after it was verified is never installed:
// the distributive stays open and shut to writers until its last byte is unpacked.
TEST_F(DistPackerTest, DistributiveSwappedAfterTheCheckIsNotInstalled) {
    TDistSpec a, b;
    a.Content = Random(60000, 8);
    b.Content = Random(60000, 9);
    const std::string dist = Place("x.dll", a);
    const std::string other = T.File("other.dist");
    WriteFile(other, MakeDistBytes(b));
    bool renamed = true, overwritten = true;
    Dp->BetweenPasses = [&] {
        renamed = MoveFileExA(other.c_str(), dist.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        TFileHandle w(CreateFileA(dist.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        overwritten = w.Valid();
        if (overwritten) {
            const std::string bytes = MakeDistBytes(b);
            DWORD put = 0;
            WriteFile(w.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        }
    };
    EXPECT_EQ("File \"App\\bin\\x.dll\" not exist", Dp->CheckAndReplace(true));
    EXPECT_FALSE(renamed);
    EXPECT_FALSE(overwritten);
    EXPECT_EQ(a.Content, ReadFile(App() + "x.dll"));
}

TEST_F(DistPackerTest, FileSpecsAndVersions) {
    TDistPacker fresh(Packer());
    EXPECT_EQ("Must be known DistFileSpec or FileSpec + FileVerStr",
              testsupport::Raised<EDistPackerError>([&] { fresh.ResolveFileSpecs("", ""); }));
    // A file without version information keeps the version set before; its .ver file
    // gives one.
    fresh.FileVerStr = "1.0.0.0";
    WriteFile(App() + "a.xml", "<a/>");
    fresh.SetFileSpec(App() + "a.xml");
    EXPECT_EQ("1.0.0.0", fresh.FileVerStr);
    WriteFile(App() + "b.xml", "<b/>");
    WriteFile(App() + "b.xml.ver", "[DistPack]\r\nVersion=7.0.0.01\r\nCRC=1\r\n");
    fresh.SetFileSpec(App() + "b.xml");
    EXPECT_EQ("7.0.0.01", fresh.FileVerStr);
    // From a distributive name: its version and its target (folder "bin" for ".dist").
    fresh.FileSpec.clear();
    fresh.TargetDirName = "bin";
    fresh.DistFileSpec = T.File("App\\.dist\\lib\\y.dll.2.3.4.5.dist");
    fresh.ResolveFileSpecs("", "");
    EXPECT_EQ("2.3.4.5", fresh.FileVerStr);
    EXPECT_EQ(T.File("App\\bin\\lib\\y.dll"), fresh.FileSpec);
}

TEST_F(DistPackerTest, PublicKeyRecordGoesOut) {
    TMemoryStream out;
    out.Write("ab", 2);
    Dp->SavePublicKey(&out);
    TRSASSA back;
    TMemoryStream record(out.Bytes().substr(2));
    back.PublicKey()->LoadFromStream(record);
    EXPECT_EQ(Signer().PublicKeyValue().Modulus, back.PublicKeyValue().Modulus);
    EXPECT_EQ(Signer().PublicKeyValue().Exponent, back.PublicKeyValue().Exponent);
    EXPECT_EQ("Assertion failure (UDist.cpp, line ",
              testsupport::Raised<EAssertionFailed>([&] { Dp->SavePublicKey(nullptr); }).substr(0, 35));
}

// A content larger than the memory of the process: a clear message naming its size, not
// "std::bad_alloc". Made from a stream of zeros (1.5 GB packs into about 1.5 MB).
class TZeroStream : public TStream {
public:
    explicit TZeroStream(int64_t size) : FSize(size) {}
    size_t Read(void* buffer, size_t count) override {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FSize - FPos));
        std::memset(buffer, 0, n);
        FPos += static_cast<int64_t>(n);
        return n;
    }
    void Write(const void*, size_t) override { throw EStreamError("read-only"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        FPos = (origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? FPos : FSize) + offset;
        return FPos;
    }
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t) override { throw EStreamError("read-only"); }

private:
    int64_t FSize;
    int64_t FPos = 0;
};

TEST_F(DistPackerTest, ContentTooLargeForMemoryIsNamedWithItsSize) {
    const uint32_t size = 1536u << 20;
    TZeroStream zeros(size);
    TMemoryStream packed;
    PackerPack(Packer(), zeros, packed);
    std::string body = "DSIG" + packed.Bytes();
    // zlib's CRC of the zeros, as an independent answer.
    std::vector<unsigned char> block(1 << 20, 0);
    uLong crc = crc32(0, nullptr, 0);
    for (uint32_t done = 0; done < size; done += static_cast<uint32_t>(block.size()))
        crc = crc32(crc, block.data(), static_cast<uInt>(block.size()));
    for (uint32_t v : {static_cast<uint32_t>(crc), size, 5u, 1u, 2u, 3u})
        for (int i = 0; i < 4; ++i) body += static_cast<char>(v >> (8 * i));
    TMemoryStream data(body), sig;
    Signer().Sign(data, sig);
    Dp->SetTarget(App() + "huge.bin", "5.1.2.3", "", App());
    CheckDirAccess(ExtractFilePath(Dp->DistFileSpec));
    WriteFile(Dp->DistFileSpec, body + sig.Bytes());

    TDistInfo info;
    TMemoryStream memory;
    EXPECT_EQ(
        "Distributive file App\\.dist\\huge.bin.5.1.2.3.dist: its content of 1610612736 bytes does not fit "
        "into memory",
        testsupport::Raised<EDistPackerError>([&] { Dp->ReadDistFile(&memory, true, true, info); }));
    // Streamed, the same distributive is valid.
    TDistContentSink sink;
    Dp->ReadDistFile(&sink, true, true, info);
    EXPECT_EQ(size, sink.GetSize());
}

// Without a loader.exe beside the program there is no key.
TEST(DistPackerKey, LoaderMissingBesideTheProgram) {
    TDistPacker dp(Packer());
    const std::string loader = GetExeFolder() + "loader.exe";
    ASSERT_FALSE(FileOrDirExists(loader));
    EXPECT_EQ("File loader.exe not found", testsupport::Raised<EDistPackerError>([&] { dp.LoadPublicKey(); }));
    // Verifying without a key is an error of its own, not a verdict.
    TempDir t;
    dp.DistFileSpec = t.File("x.dll.1.0.0.0.dist");
    WriteFile(dp.DistFileSpec, std::string(200, 'x'));
    dp.FileSpec = t.File("x.dll");
    EXPECT_EQ("Invalid RSA public key", testsupport::Raised([&] { static_cast<void>(dp.CheckAndReplace(false)); }));
}

// ---- creation through the factory: a factory of the test that serves one class.

class TTestFactory final : public TNoLateBinding<ILintraFactory> {
public:
    ComRef<IUnknown> Object;  // what CreateObjectByCLSID hands out (null: it fails)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        *ppv = (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) ? this : nullptr;
        if (*ppv) AddRef();
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateObjectByCLSID(REFCLSID clsid, IUnknown** obj) override {
        *obj = nullptr;
        Asked = clsid;
        if (!Object) {
            ComRef<ICreateErrorInfo> c;
            CreateErrorInfo(c.Put());
            c->SetDescription(const_cast<LPOLESTR>(L"TLintraFactory.CreateObjectByCLSID: Cannot find dll"));
            SetErrorInfo(0, c.Query<IErrorInfo>().Get());
            return E_UNEXPECTED;
        }
        *obj = Object.CopyOut();
        return S_OK;
    }
    CLSID Asked = GUID_NULL;
#define NOT_HERE(...) \
    override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateObjectFromXMLNode(IUnknown*, BSTR, IUnknown**) NOT_HERE() HRESULT STDMETHODCALLTYPE
        CreateObjectFromXMLStr(BSTR, IUnknown**) NOT_HERE() HRESULT STDMETHODCALLTYPE
        CreateObjectFromXMLFile(BSTR, IUnknown**) NOT_HERE() HRESULT STDMETHODCALLTYPE CreateObject(BSTR, IUnknown**)
            NOT_HERE() HRESULT STDMETHODCALLTYPE GetRegistryNode(IUnknown**) NOT_HERE() HRESULT STDMETHODCALLTYPE
        CreateObjectFromXPath(BSTR, IUnknown**) NOT_HERE() HRESULT STDMETHODCALLTYPE
        SaveNamedIntf(BSTR, IUnknown*, unsigned char*) NOT_HERE() HRESULT STDMETHODCALLTYPE
        DeleteNamedIntf(BSTR, unsigned char*) NOT_HERE() HRESULT STDMETHODCALLTYPE
        LoadNamedIntf(BSTR, IUnknown**, unsigned char*) NOT_HERE() HRESULT STDMETHODCALLTYPE
        GetFileSpecByAlias(BSTR, BSTR*, unsigned char*) NOT_HERE() HRESULT STDMETHODCALLTYPE GetFileCount(long*)
            NOT_HERE() HRESULT STDMETHODCALLTYPE GetFileInfo(long, TLintraFileInfo*, unsigned char*)
                NOT_HERE() HRESULT STDMETHODCALLTYPE GetFileVersion(LPCSTR, TLintraFileInfo*, unsigned char*)
                    NOT_HERE() HRESULT STDMETHODCALLTYPE GetPublicKey(void*) NOT_HERE() HRESULT STDMETHODCALLTYPE
        IsDesignMode(unsigned char*) NOT_HERE()
#undef NOT_HERE
};

TEST(DistPackerCreate, ThePackerComesFromTheFactory) {
    TTestFactory f;
    f.Object = ComRef<IUnknown>(static_cast<IUnknown*>(Packer()));
    TDistPacker dp(&f);
    EXPECT_TRUE(IsEqualCLSID(CLSID_Packer, f.Asked));
    EXPECT_EQ(Packer(), dp.Packer());

    f.Object = nullptr;
    EXPECT_EQ("TLintraFactory.CreateObjectByCLSID: Cannot find dll",
              testsupport::Raised<EOleException>([&] { TDistPacker again(&f); }));
    testsupport::CountedUnknown plain;
    f.Object = ComRef<IUnknown>(&plain);
    EXPECT_EQ("Interface not supported", testsupport::Raised<EIntfCastError>([&] { TDistPacker again(&f); }));
    f.Object = nullptr;
    EXPECT_EQ(1, plain.refs);
    EXPECT_EQ("Assertion failure (UDist.cpp, line ", testsupport::Raised<EAssertionFailed>([&] {
                                                         TDistPacker none(static_cast<ILintraFactory*>(nullptr));
                                                     }).substr(0, 35));
}

// ---- The key of loader.exe, seen from a program in an application folder of its own: the
// test program runs a copy of itself there (the child branch below) and reads back what
// the child loaded or the message it got.

// Runs exe (a copy of this program) in its folder as the child of the test; its answer.
std::string RunChild(const std::string& exe) {
    const std::string answer = ExtractFilePath(exe) + "answer.txt";
    SetEnvironmentVariableA("ORVEL_KEY_CHILD_ANSWER", answer.c_str());
    const bool started = distfixture::RunAndWait(
        "\"" + exe + "\" --gtest_filter=DistPackerKey.LoaderProgramGivesTheKey", ExtractFilePath(exe));
    SetEnvironmentVariableA("ORVEL_KEY_CHILD_ANSWER", nullptr);
    if (!started) return "<not started>";
    return FileOrDirExists(answer) ? ReadFile(answer) : "<no answer>";
}

TEST(DistPackerKey, LoaderProgramGivesTheKey) {
    char answer[MAX_PATH];
    if (GetEnvironmentVariableA("ORVEL_KEY_CHILD_ANSWER", answer, MAX_PATH)) {
        // The child: the key record it loaded, or the message.
        TDistPacker dp(Packer());
        TMemoryStream out;
        std::string text = testsupport::Raised([&] {
            dp.LoadPublicKey();
            dp.SavePublicKey(&out);
        });
        WriteFile(answer, text == "<nothing raised>" ? "key:" + out.Bytes() : text);
        return;
    }
    const std::string key = distfixture::PublicKeyRecord();
    const std::string self = GetAppFileName();

    TempDir t;
    // loader.exe beside the program, with a key.
    CreateDirectoryA(t.File("app").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(self.c_str(), t.File("app\\program.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(testsupport::BuiltFile(LOADER_EXE).c_str(), t.File("app\\loader.exe").c_str(), FALSE));
    ASSERT_TRUE(distfixture::EmbedPublicKey(t.File("app\\loader.exe"), key));
    EXPECT_EQ("key:" + key, RunChild(t.File("app\\program.exe")));
    // loader.exe without one.
    ASSERT_TRUE(CopyFileA(testsupport::BuiltFile(LOADER_EXE).c_str(), t.File("app\\loader.exe").c_str(), FALSE));
    EXPECT_EQ("Resource \"PublicKey\" not found in loader.exe", RunChild(t.File("app\\program.exe")));
    // A loader.exe that is no program.
    WriteFile(t.File("app\\loader.exe"), "not a program");
    const std::string notLoadable = RunChild(t.File("app\\program.exe"));
    EXPECT_EQ(0u, notLoadable.find("Cannot load loader.exe as resource file, error:\r\n")) << notLoadable;
    EXPECT_GT(notLoadable.size(), std::string("Cannot load loader.exe as resource file, error:\r\n").size());

    // The program itself named LOADER.EXE: its own resource, no loader.exe beside it.
    CreateDirectoryA(t.File("run").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(self.c_str(), t.File("run\\LOADER.EXE").c_str(), FALSE));
    ASSERT_TRUE(distfixture::EmbedPublicKey(t.File("run\\LOADER.EXE"), key));
    EXPECT_EQ("key:" + key, RunChild(t.File("run\\LOADER.EXE")));
}

}  // namespace

namespace {
// A further check beside the signature: the zlib CRC of the bytes it is fed (an
// independent sum), and a verdict chosen by the test.
struct TFedBytes {
    std::string File, DistFile;
    int64_t Size = -1;
    uLong Crc = crc32(0, nullptr, 0);
    int64_t Fed = 0;
    bool Finished = false;
};
class TRecordingCheck : public TDistByteCheck {
public:
    TRecordingCheck(TFedBytes& fed, bool pass) : FFed(fed), FPass(pass) {}
    void Update(const uint8_t* data, size_t size) override {
        FFed.Crc = crc32(FFed.Crc, data, static_cast<uInt>(size));
        FFed.Fed += static_cast<int64_t>(size);
    }
    void Finish() override {
        FFed.Finished = true;
        if (!FPass) throw EDistPackerError("the further check refuses");
    }

private:
    TFedBytes& FFed;
    bool FPass;
};
}  // namespace

// A check added to the verifier sees every byte of the distributive once and in order,
// in a check pass and in a restore (whose one read also unpacks); a refusal of it stops
// the restore with its own message and leaves the installed file alone.
TEST_F(DistPackerTest, AddedByteCheckSeesEveryByteOnceAndCanStopARestore) {
    TDistSpec spec;
    spec.Content = Random(300000, 15);
    const std::string dist = Place("x.dll", spec);
    const std::string bytes = ReadFile(dist);
    const uLong whole =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    TFedBytes fed;
    bool pass = true;
    Dp->Verifier().AddByteCheck([&](const std::string& file, const std::string& distFile, int64_t size) {
        fed = TFedBytes();
        fed.File = file;
        fed.DistFile = distFile;
        fed.Size = size;
        return std::make_unique<TRecordingCheck>(fed, pass);
    });
    for (const char* installed : {"", "other content", "a restore with the checks on a second thread"}) {
        Dp->ChecksOnSecondThread = std::strlen(installed) > 20;
        if (*installed)
            WriteFile(App() + "x.dll", installed);
        else
            WriteFile(App() + "x.dll", spec.Content);
        EXPECT_EQ(*installed
                      ? "File \"App\\bin\\x.dll\" is not equals to distributive file \"App\\.dist\\x.dll.5.1.2.3.dist\""
                      : "",
                  Dp->CheckAndReplace(true))
            << installed;
        EXPECT_EQ(spec.Content, ReadFile(App() + "x.dll"));
        EXPECT_TRUE(fed.Finished) << installed;
        EXPECT_EQ(dist, fed.DistFile);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), fed.Size);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), fed.Fed) << installed;
        EXPECT_EQ(whole, fed.Crc) << installed;
    }
    pass = false;
    for (const bool secondThread : {false, true}) {
        Dp->ChecksOnSecondThread = secondThread;
        WriteFile(App() + "x.dll", "other content");
        EXPECT_EQ("the further check refuses",
                  testsupport::Raised<EDistPackerError>([&] { static_cast<void>(Dp->CheckAndReplace(true)); }));
        EXPECT_EQ("other content", ReadFile(App() + "x.dll"));
        EXPECT_FALSE(TempLeft("x.dll"));
    }
}
