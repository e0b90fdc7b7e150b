// The packer component as its callers use it: PackerLib.dll loaded by path and asked for
// its class object (no registration in this prefix).
#include "PackerLib_TLB_Prepared.h"
#include "TestSupport.h"
#include "UPacker.h"
#include "UTypeAttr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Drives the packer library through one shared object, loaded by path on first use and kept until
// the program ends. Images come either from the packer itself or from zlib directly, which lets a
// test declare a size that does not fit the content. Good images go through the PackerPack and
// PackerUnpack helpers, which raise on failure; damaged ones mostly go to the raw interface, where
// the HRESULT, the error text and the bytes left in the target are checked.
ComRef<IPacker> Packer() {
    static ComRef<IPacker> p = CreatePackerFromFile(testsupport::BuiltFile(PACKER_DLL));
    return p;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes in every run and a
// failure can be repeated.
std::string Random(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(g());
    return s;
}

std::string PackBytes(const std::string& content) {
    TMemoryStream src(content), dst;
    PackerPack(Packer().Get(), src, dst);
    return dst.Bytes();
}

// Unpacks through the raw interface; returns the HRESULT and the error description.
HRESULT RawUnpack(const std::string& image, TMemoryStream& out, std::string* message = nullptr, LONG count = -1) {
    TMemoryStream src(image);
    // A negative count stands for the whole image here, so tests of negative counts have to call
    // the interface directly.
    HRESULT hr = Packer()->Unpack(&src, &out, count < 0 ? static_cast<LONG>(image.size()) : count);
    // COM keeps the error object per thread, so it is fetched right after the failing call, before
    // another one can replace it.
    if (message) *message = FAILED(hr) ? testsupport::ErrorInfo::Take().Description : std::string();
    return hr;
}

// An image of our format around an arbitrary zlib stream and a declared size.
std::string Image(uint32_t declared, const std::string& content) {
    // n goes in as the room available and comes back as the length used, to which the buffer is
    // then cut.
    uLongf n = compressBound(static_cast<uLong>(content.size()));
    std::string z(n, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(content.data()),
                              static_cast<uLong>(content.size()), 9));
    z.resize(n);
    // The header is the four letters, then the declared size with its lowest byte first: 100
    // becomes 64 00 00 00 in hex. The zlib stream starts at offset 8.
    std::string h = "ZPK1";
    for (int i = 0; i < 4; ++i) h += static_cast<char>(declared >> (8 * i));
    return h + z;
}

}  // namespace

TEST(Packer, TypeLibraryNamesClassAndInterfaceInSlotOrder) {
    ComRef<ITypeLib> lib;
    // REGKIND_NONE loads the type library without registering it, which would otherwise change the
    // system for other tests.
    ASSERT_EQ(S_OK, LoadTypeLibEx(AnsiToWide(testsupport::BuiltFile(PACKER_DLL)).c_str(), REGKIND_NONE, lib.Put()));
    BStr name;
    lib->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr);
    EXPECT_EQ("PackerLib", BstrToAnsi(name.Get()));

    ComRef<ITypeInfo> cls;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_Packer, cls.Put()));
    HREFTYPE ref = 0;
    ASSERT_EQ(S_OK, cls->GetRefTypeOfImplType(0, &ref));
    ComRef<ITypeInfo> intf;
    ASSERT_EQ(S_OK, cls->GetRefTypeInfo(ref, intf.Put()));
    WORD funcs = 0;
    {
        TTypeAttr attr(intf.Get());
        ASSERT_EQ(S_OK, attr.Result());
        EXPECT_TRUE(IsEqualIID(attr->guid, __uuidof(IPacker)));
        funcs = attr->cFuncs;
    }

    // Own methods follow IUnknown (3) and IDispatch (4): Pack in slot 7, Unpack in slot 8,
    // as PackerLib_TLB_Prepared.h declares them.
    const char* expected[] = {"Pack", "Unpack", "UnpackLimited"};
    const SHORT params[] = {3, 3, 4};
    ASSERT_EQ(3u, funcs);
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(S_OK, intf->GetFuncDesc(i, &fd));
        BStr fn;
        intf->GetDocumentation(fd->memid, fn.Put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(expected[i], BstrToAnsi(fn.Get()));
        // oVft is a byte offset, so it depends on the pointer size: Unpack in slot 8 sits at 64 in
        // a 64-bit build and at 32 in a 32-bit one.
        EXPECT_EQ(static_cast<SHORT>((7 + i) * sizeof(void*)), fd->oVft) << expected[i];
        EXPECT_EQ(params[i], fd->cParams) << expected[i];
        intf->ReleaseFuncDesc(fd);
    }
}

TEST(Packer, WorksLoadedByPathWithoutRegistration) {
    ComRef<IUnknown> viaRegistry;
    // The class must be unknown to the registry, or the round trip below would not show that
    // loading by path is enough.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(CLSID_Packer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, viaRegistry.PutVoid()));
    ASSERT_TRUE(Packer());
    std::string image = PackBytes("x");
    TMemoryStream src(image), out;
    PackerUnpack(Packer().Get(), src, out, static_cast<int64_t>(image.size()));
    EXPECT_EQ("x", out.Bytes());
}

TEST(Packer, ObjectAnswersIDispatchAndErrorInfo) {
    ComRef<IDispatch> d = Packer().Query<IDispatch>();
    ASSERT_TRUE(d);
    ComRef<ISupportErrorInfo> sei = Packer().Query<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(__uuidof(IPacker)));

    // Names resolve, but no method runs late-bound: its stream pointers would be numbers
    // chosen by the caller.
    LPOLESTR name = const_cast<LPOLESTR>(L"Unpack");
    DISPID id = 0;
    ASSERT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(2, id);
    // Three arguments, as many as Unpack takes, so the refusal cannot come from a wrong count.
    VARIANT args[3];
    for (VARIANT& v : args) {
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 0x1000;
    }
    DISPPARAMS params = {args, nullptr, 3, 0};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
}

TEST(Packer, RoundTripKeepsContent) {
    std::string repetitive;
    // The text repeats every 977 lines of at most 22 bytes, about 21 KB. That lies within
    // deflate's 32 KB window, so each round can refer back to the one before; the ratio checked at
    // the end relies on it.
    for (int i = 0; i < 200000; ++i) repetitive += Format("line %d of the file\r\n", i % 977);
    std::string big = Random(50 << 20, 7);
    // Overwrites the first half of each 4096-byte block in place. The length stays the same, and
    // 50 MB is a whole number of blocks, so the last replacement fits.
    for (size_t i = 0; i < big.size(); i += 4096) big.replace(i, 2048, 2048, 'x');  // half compressible
    const struct {
        const char* Name;
        std::string Content;
    } cases[] = {
        {"empty", ""},
        {"one byte", "A"},
        {"small text", "<registry><file ver=\"1.0.0.0\">lib\\x.dll</file></registry>"},
        {"repetitive", repetitive},
        {"incompressible", Random(1 << 20, 1)},
        {"50 MB", big},
    };
    for (const auto& c : cases) {
        std::string image = PackBytes(c.Content);
        TMemoryStream src(image), out;
        src.SetPosition(0);
        PackerUnpack(Packer().Get(), src, out, static_cast<int64_t>(image.size()));
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, up to 50 MB, on
        // a mismatch.
        EXPECT_TRUE(out.Bytes() == c.Content) << c.Name << ": " << out.GetSize() << " bytes back";
        // The source must stand exactly behind the image, since callers go on reading from there.
        EXPECT_EQ(static_cast<int64_t>(image.size()), src.Position()) << c.Name;
    }
    EXPECT_LT(PackBytes(repetitive).size(), repetitive.size() / 20);
}

TEST(Packer, PacksFromAndUnpacksToStreamPositions) {
    // The distributive layout puts the image after a 4-byte tag and stops before the trailer.
    std::string image = PackBytes("content");
    TMemoryStream dist("DSIG" + image + "TRAILER");
    dist.SetPosition(4);
    TMemoryStream out("keep:");
    // Output goes to the target's current position, so it is moved to the end to keep the bytes
    // already there.
    out.Seek(0, TSeekOrigin::End);
    PackerUnpack(Packer().Get(), dist, out, static_cast<int64_t>(image.size()));
    EXPECT_EQ("keep:content", out.Bytes());
    EXPECT_EQ(static_cast<int64_t>(4 + image.size()), dist.Position());
}

TEST(Packer, CorruptImagesFailWithoutCrash) {
    const std::string content = Random(100000, 3) + std::string(100000, 'z');
    const std::string good = PackBytes(content);
    struct Case {
        const char* Name;
        std::string Image;
        const char* Message;
    };
    // XOR with a nonzero value changes the byte whatever it was, so the damage is real in each
    // case.
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] ^= 0x5A;
        return s;
    };
    auto sized = [&](uint32_t declared) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[4 + i] = char(declared >> (8 * i));
        return s;
    };
    // Each case aims at one part of the image: byte 0 is the magic, 4 to 7 the size, 8 the start
    // of the zlib header, and the last byte belongs to the zlib check sum. A size too small is
    // noticed when output passes it, one too large only when the stream ends early. The garbage
    // case passes the length 4 because its size field contains nulls.
    const Case cases[] = {
        {"wrong magic", flip(0), "not a packed image"},
        {"size one less", sized(static_cast<uint32_t>(content.size() - 1)), "beyond the"},
        {"size one more", sized(static_cast<uint32_t>(content.size() + 1)), "the image declares"},
        {"zlib header", flip(8), "corrupt"},
        {"middle of the data", flip(good.size() / 2), "corrupt"},
        {"check sum", flip(good.size() - 1), "corrupt"},
        {"garbage", "ZPK1" + std::string("\x10\0\0\0", 4) + Random(5000, 9), "corrupt"},
    };
    for (const Case& c : cases) {
        TMemoryStream out;
        std::string message;
        EXPECT_TRUE(FAILED(RawUnpack(c.Image, out, &message))) << c.Name;
        EXPECT_NE(std::string::npos, message.find(c.Message)) << c.Name << ": " << message;
        EXPECT_EQ(0u, message.find("TPacker.Unpack: ")) << message;
        // Data may have been written before the damage shows, but never more than the real
        // content.
        EXPECT_LE(out.GetSize(), static_cast<int64_t>(content.size())) << c.Name;
    }
}

TEST(Packer, TruncatedImagesFail) {
    const std::string good = PackBytes(Random(300000, 5));
    // The lengths cover no data, a cut magic, a header without a stream, a single stream byte,
    // half the image, and all but the last byte of the check sum.
    for (size_t len : {size_t(0), size_t(3), size_t(8), size_t(9), good.size() / 2, good.size() - 1}) {
        TMemoryStream out;
        std::string message;
        // The count says what is there...
        EXPECT_TRUE(FAILED(RawUnpack(good.substr(0, len), out, &message))) << len;
        EXPECT_NE(std::string::npos, message.find("truncated")) << len << ": " << message;
        // ...or claims the whole image while the stream ends early.
        if (len >= 8) {
            TMemoryStream out2;
            EXPECT_TRUE(FAILED(RawUnpack(good.substr(0, len), out2, &message, static_cast<LONG>(good.size()))));
            EXPECT_NE(std::string::npos, message.find("truncated")) << len << ": " << message;
        }
    }
    // Bytes left over after the zlib stream mean the count does not fit the image.
    TMemoryStream out;
    std::string message;
    // The count passed covers the five added bytes as well, and the message has to name exactly
    // that surplus.
    EXPECT_TRUE(FAILED(RawUnpack(good + "extra", out, &message)));
    EXPECT_NE(std::string::npos, message.find("ends 5 bytes before")) << message;
}

TEST(Packer, BombStopsAtTheDeclaredSize) {
    // 10 MB of zeros packs into about 10 KB; the image claims only 100 bytes.
    const std::string zeros(10 << 20, '\0');
    std::string image = Image(100, zeros);
    // Makes sure the image really is tiny against the 10 MB it expands to, as the test depends on
    // that ratio.
    ASSERT_LT(image.size(), 20000u);
    TMemoryStream out;
    std::string message;
    EXPECT_TRUE(FAILED(RawUnpack(image, out, &message)));
    EXPECT_NE(std::string::npos, message.find("grows beyond the 100 bytes declared")) << message;
    EXPECT_LE(out.GetSize(), 100);
}

TEST(Packer, ClaimOfHugeContentIsRefusedBeforeWriting) {
    // 4 GB claimed by 10 KB of packed data: no deflate stream of that length can hold it.
    std::string image = Image(0xFFFFFFFFu, std::string(10 << 20, '\0'));
    TMemoryStream out;
    std::string message;
    EXPECT_TRUE(FAILED(RawUnpack(image, out, &message)));
    // The number in the message also shows that the size is read as unsigned; as a signed value it
    // would be -1.
    EXPECT_NE(std::string::npos, message.find("cannot hold the 4294967295 bytes")) << message;
    EXPECT_EQ(0, out.GetSize());
}

TEST(Packer, SizeLimitOfTheCallerIsKept) {
    const std::string content(1 << 20, 'q');
    const std::string image = PackBytes(content);
    TMemoryStream src(image), out;
    try {
        // The last argument is the caller's own limit. The image is sound and declares 1048576
        // bytes, so only this limit can refuse it, and it must do so before anything is written.
        PackerUnpack(Packer().Get(), src, out, static_cast<int64_t>(image.size()), 1000);
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("more than the 1000 asked")) << e.Message();
    }
    EXPECT_EQ(0, out.GetSize());
    // Exactly the content's size is allowed.
    TMemoryStream src2(image), out2;
    PackerUnpack(Packer().Get(), src2, out2, static_cast<int64_t>(image.size()), static_cast<int64_t>(content.size()));
    EXPECT_EQ(static_cast<int64_t>(content.size()), out2.GetSize());
}

namespace {
// A target that fails after some bytes, as a full disk does.
class TFullDisk : public TMemoryStream {
public:
    // Refuses a write that would take the size past 200000 bytes as a whole, so no part of that
    // block is stored.
    void Write(const void* buffer, size_t count) override {
        if (GetSize() + static_cast<int64_t>(count) > 200000) throw EStreamError("Disk full");
        TMemoryStream::Write(buffer, count);
    }
};
}  // namespace

TEST(Packer, StreamErrorsOfTheCallerComeBackAsTheirOwn) {
    // One megabyte of content is well past the target's limit, so the failure comes in the middle
    // of unpacking, whatever the block size.
    const std::string image = PackBytes(Random(1 << 20, 11));
    TMemoryStream src(image);
    TFullDisk out;
    try {
        PackerUnpack(Packer().Get(), src, out, static_cast<int64_t>(image.size()));
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        EXPECT_EQ("Disk full", e.Message());
    }
    EXPECT_EQ(0, out.GetSize());  // the part written is taken back
}

TEST(Packer, MissingStreamsAndBadCounts) {
    TMemoryStream s("x");
    EXPECT_EQ(E_POINTER, Packer()->Unpack(nullptr, &s, 1));
    EXPECT_EQ(E_POINTER, Packer()->Pack(&s, nullptr, 1));
    // Both streams are present in these two calls, so only the negative count, or the negative
    // limit, can be the reason for the failure.
    EXPECT_TRUE(FAILED(Packer()->Unpack(&s, &s, -1)));
    EXPECT_TRUE(FAILED(Packer()->UnpackLimited(&s, &s, 8, -5)));
    // Packing more than the source holds is refused.
    TMemoryStream src("abc"), dst;
    EXPECT_TRUE(FAILED(Packer()->Pack(&src, &dst, 10)));
}

// Damage may go unnoticed only if the content still comes out right. That can happen: a random
// byte may equal the one it replaces, and two bit flips may cancel each other.
TEST(Packer, RandomDamageFailsOrGivesTheContent) {
    const std::string content = Random(20000, 21) + std::string(30000, 'r') + "tail";
    const std::string good = PackBytes(content);
    std::mt19937 g(99);
    int failed = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string image = good;
        switch (i % 3) {
            case 0:
                image[g() % image.size()] = static_cast<char>(g());
                break;  // one byte
            case 1:
                for (int k = 0; k < 8; ++k) image[g() % image.size()] ^= 1 << (g() % 8);
                break;  // bits
            default:
                // The remainder is always below the size, so at least one byte is cut off and the
                // image may even become empty.
                image.resize(g() % image.size());
                break;  // cut
        }
        TMemoryStream out;
        HRESULT hr = RawUnpack(image, out);
        if (FAILED(hr))
            ++failed;
        else
            ASSERT_TRUE(out.Bytes() == content) << "damage " << i << " unpacked to other content";
        ASSERT_LE(out.GetSize(), static_cast<int64_t>(content.size())) << "damage " << i;
    }
    // Leaves room for 99 successes in 1500 rounds. Of the 500 one-byte changes about two are
    // expected to store the value already there.
    EXPECT_GT(failed, 1400);  // a changed byte of the image is almost always noticed
}
