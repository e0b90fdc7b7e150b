// Failing calls give back every handle they took: the process's handle count stays put
// over a thousand failures of the file utilities, the file view and the packer, and a
// library that is no packer is unloaded again.
#include "PackerLib_TLB_Prepared.h"
#include "TestSupport.h"
#include "UFileMapView.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using testsupport::TempDir;

const int kCalls = 1000;

DWORD HandleCount() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

// The slot of the next handle the process gets: the system hands out the lowest free
// slot of the handle table, so handles left open push it up.
long NextHandleSlot(const std::string& file) {
    TFileHandle h(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
    EXPECT_TRUE(h);
    return static_cast<long>(reinterpret_cast<ULONG_PTR>(h.Get()) / 4);
}

struct TGrowth {
    long Count;  // of GetProcessHandleCount
    long Slot;   // of the next handle
};

// Growth over kCalls calls of f, each of which must raise.
TGrowth Growth(const std::string& probe, const std::function<void()>& f) {
    for (int i = 0; i < 10; ++i) {  // first-use allocations of the system are no leak
        try {
            f();
        } catch (const std::exception&) {}
    }
    const DWORD count = HandleCount();
    const long slot = NextHandleSlot(probe);
    int raised = 0;
    for (int i = 0; i < kCalls; ++i) {
        try {
            f();
        } catch (const std::exception&) {
            ++raised;
        }
    }
    EXPECT_EQ(kCalls, raised);
    return {static_cast<long>(HandleCount()) - static_cast<long>(count), NextHandleSlot(probe) - slot};
}

void MakeSized(const std::string& name, LONGLONG size) {
    TFileHandle h(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(h);
    LARGE_INTEGER li;
    li.QuadPart = size;
    ASSERT_TRUE(SetFilePointerEx(h.Get(), li, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h.Get()));
}

}  // namespace

TEST(HandleLeaks, FailingCallsGiveBackTheirHandles) {
    TempDir dir;
    const std::string probe = dir.File("plain.txt");
    testsupport::WriteFile(probe, "plain");
    MakeSized(dir.File("big.bin"), 0x80000000LL);    // opened, then refused as too large
    MakeSized(dir.File("limit.bin"), 0x7FFFFFFFLL);  // mapping object made; the view may not fit
    testsupport::WriteFile(dir.File("garbage.dist"), std::string(4096, '\x5A'));
    ComRef<IPacker> packer = CreatePackerFromFile(testsupport::BuiltFile(PACKER_DLL));
    ASSERT_TRUE(packer);

    // The measure itself: a call that leaves its handle open is seen.
    std::vector<TFileHandle> leaked;
    const TGrowth leaking = Growth(probe, [&] {
        leaked.emplace_back(
            CreateFileA(probe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        throw Exception("leaked");
    });
    EXPECT_GE(leaking.Slot, kCalls);
    // Wine's GetProcessHandleCount answers without counting; the slot still tells.
    const bool counted = leaking.Count >= kCalls;
    if (!counted) std::printf("note: GetProcessHandleCount does not count handles here (%ld)\n", leaking.Count);
    leaked.clear();

    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"GetFileSize of a missing file", [&] { GetFileSize(dir.File("none.txt")); }},
        {"ReadFileBytes of a missing file", [&] { ReadFileBytes(dir.File("none.txt")); }},
        // The temporary target is opened before the source turns out to be missing.
        {"CopyFileChecked of a missing source", [&] { CopyFileChecked(dir.File("none.txt"), dir.File("t.txt")); }},
        {"CheckFileExists of a folder", [&] { CheckFileExists(dir.Path()); }},
        {"TFileMapView of a missing file", [&] { TFileMapView v(dir.File("none.bin")); }},
        {"TFileMapView of a 2 GB file", [&] { TFileMapView v(dir.File("big.bin")); }},
        {"TFileMapView of a 2 GB - 1 file, then its end",
         [&] {
             TFileMapView v(dir.File("limit.bin"));
             v.Access(v.Size(), 1);
         }},
        {"unpacking a damaged file stream",
         [&] {
             TFileStream src(dir.File("garbage.dist"), TFileMode::OpenRead);
             TMemoryStream dst;
             PackerUnpack(packer.Get(), src, dst, src.GetSize());
         }},
        {"loading a missing packer library", [&] { CreatePackerFromFile(dir.File("none.dll")); }},
    };
    for (const Case& c : cases) {
        const TGrowth g = Growth(probe, c.call);
        EXPECT_LE(g.Slot, 0) << c.what;
        if (counted) {
            EXPECT_LE(g.Count, 5) << c.what;
        }
    }
}

TEST(HandleLeaks, ALibraryThatIsNoPackerIsUnloaded) {
    const std::string path = testsupport::BuiltFile(NOCLASSOBJECT_DLL);
    for (int i = 0; i < kCalls; ++i)
        ASSERT_EQ("Packer library " + path + " has no DllGetClassObject",
                  testsupport::Raised<EOleError>([&] { CreatePackerFromFile(path); }));
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str())) << "the library stayed loaded";
}
