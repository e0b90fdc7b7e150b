// The host's script engine objects never let an exception of ours into the engine: an
// allocation that fails inside a call of the script's (the first one of the host's own
// code after the script arms it) comes back to the script as an error it can catch.
#include "UScriptHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// -1: allocations succeed; 0: the next one of this program's code fails (once).
std::atomic<int> gFailNext{-1};
}  // namespace

void* operator new(std::size_t n) {
    int armed = 0;
    if (gFailNext.compare_exchange_strong(armed, -1)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(ScriptHost, FailedAllocationInACallBecomesAScriptError) {
    TScriptJob job;
    job.FileName = L"Z:\\alloc.js";
    // host.CreateObject arms the failure and hands back no object.
    job.CreateObject = [](const std::string&) {
        gFailNext = 0;
        return ComRef<IDispatch>();
    };
    job.Text =
        L"host.CreateObject('arm');\n"
        L"var code = 0;\n"
        L"try { host.Echo('an argument longer than a short string keeps', 'in place'); }\n"
        L"catch (e) { code = e.number; }\n"
        L"host.Quit(code == -2147024882 ? 3 : 4);\n";  // E_OUTOFMEMORY
    const TScriptOutcome outcome = RunScript(job);
    gFailNext = -1;
    EXPECT_FALSE(outcome.Failed) << std::string(outcome.Message.begin(), outcome.Message.end());
    EXPECT_EQ(3, outcome.ExitCode) << "the script did not see the failed call as out of memory";
}
