// The class-object list of a COM server, driven in this executable: it carries the
// library's type library as its own resource, so the server support here builds real
// class objects from it.
#include "OrvelLib_TLB_Prepared.h"
#include "UComServer.h"
#include "TestSupport.h"
#include "UHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

namespace {

// The next allocation of the process fails once when set.
std::atomic<bool> gFailNextAllocation{false};
std::atomic<int> gDestroyed{0};

class TWatchedFactory : public TAutoObjectFactory {
public:
    using TAutoObjectFactory::TAutoObjectFactory;
    ~TWatchedFactory() override { ++gDestroyed; }
};

TAutoObjectCore* NoObject(TAutoObjectFactory*, IUnknown*) { return nullptr; }
TAutoObjectCore* NoMemory(TAutoObjectFactory*, IUnknown*) { throw std::bad_alloc(); }
TAutoObjectCore* Failing(TAutoObjectFactory*, IUnknown*) { throw Exception("cannot create"); }

DWORD WINAPI LookUpOrvel(void* found) {
    *static_cast<TAutoObjectFactory**>(found) = TComServer::Instance()->FindFactory(CLSID_Orvel);
    return 0;
}

}  // namespace

// The replaced pair of the process: GCC cannot see that free matches this malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (gFailNextAllocation.exchange(false)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(ClassObjectList, AFailedAddFreesTheClassObjectAndGivesTheLockBack) {
    TComServer::Create();
    TComServer* server = TComServer::Instance();
    ASSERT_NE(nullptr, server);

    auto* first = new TWatchedFactory(CLSID_Orvel, "TOrvel", IID_IOrvel, &NoObject);
    gFailNextAllocation = true;  // the list's first growth
    EXPECT_THROW(server->AddFactory(first), std::bad_alloc);
    gFailNextAllocation = false;
    EXPECT_EQ(1, gDestroyed.load()) << "the class object handed over was leaked";

    // Another thread must get the lock: a lock still held would block it for good.
    TAutoObjectFactory* found = reinterpret_cast<TAutoObjectFactory*>(1);
    TKernelHandle t(CreateThread(nullptr, 0, &LookUpOrvel, &found, 0, nullptr));
    ASSERT_TRUE(t);
    DWORD wait = WaitForSingleObject(t.Get(), 5000);
    t.Reset();
    ASSERT_EQ(WAIT_OBJECT_0, wait) << "the list's lock stayed held after the failed add";
    EXPECT_EQ(nullptr, found);

    auto* second = new TWatchedFactory(CLSID_Orvel, "TOrvel", IID_IOrvel, &NoObject);
    server->AddFactory(second);
    EXPECT_EQ(second, server->FindFactory(CLSID_Orvel));
    TComServer::Destroy();
    EXPECT_EQ(2, gDestroyed.load());
}

// A class object whose creation fails: memory running out is E_OUTOFMEMORY, any other
// failure E_UNEXPECTED, and nothing is handed out. A failed creation shows its message
// in a box; a thread of the test closes it, so the test runs the same where the box
// appears and where it cannot (no display).
TEST(ClassObjectList, CreateInstanceReportsOutOfMemoryAsSuch) {
    std::atomic<bool> done{false};
    std::thread closer([&] {
        while (!done) {
            if (HWND box = testsupport::ProcessWindow("#32770", "DAX Error")) PostMessageA(box, WM_CLOSE, 0, 0);
            Sleep(10);
        }
    });
    TComServer::Create();
    struct Case {
        TAutoObjectCreator Creator;
        HRESULT Expected;
    };
    for (const Case& c : {Case{&NoMemory, E_OUTOFMEMORY}, Case{&Failing, E_UNEXPECTED}}) {
        auto factory = std::make_unique<TAutoObjectFactory>(CLSID_Orvel, "TOrvel", IID_IOrvel, c.Creator);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.Expected, factory->CreateInstance(nullptr, IID_IUnknown, &object));
        EXPECT_EQ(nullptr, object);
    }
    TComServer::Destroy();
    done = true;
    closer.join();
}
