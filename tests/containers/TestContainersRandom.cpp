// Every sorted and indexed container against its reference model, many seeded steps.
#include "RandomModel.h"
#include "ULintraContainers.h"
#include "UStrContainers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Drives container templates through long random runs and expects an empty report from the runner
// in randommodel. For a map, the test supplies what the runner cannot know: how generated text
// becomes a key, how a number becomes a value and how two values compare. The seeds are fixed, and
// the seed printed with a failure names the run that failed.
constexpr int kSteps = 3000;
const unsigned kSeeds[] = {1u, 20261222u, 0xC0FFEEu};

GUID GuidOf(const std::string& s) {  // byte order of the text = byte order of the GUID
    GUID g{};
    std::memcpy(&g, s.data(), std::min(s.size(), sizeof g));
    return g;
}
std::string Text(int n) { return "v" + std::to_string(n); }
bool SameGuid(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != 0; }
template <class T>
bool Same(const T& a, const T& b) {
    return a == b;
}

struct TNamed final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --Refs;
        if (!n) delete this;
        return n;
    }
    ULONG Refs = 0;
};

}  // namespace

TEST(ContainersRandom, SortedMapsMatchStdMap) {
    for (unsigned seed : kSeeds) {
        EXPECT_EQ("", (randommodel::RunSortedMap<TStrGUIDHash>(
                          seed, kSteps, [](const std::string& s) { return s; }, [](int n) { return GuidOf(Text(n)); },
                          SameGuid)))
            << "TStrGUIDHash seed " << seed;
        EXPECT_EQ("", (randommodel::RunSortedMap<TStrIntfHash>(
                          seed, kSteps, [](const std::string& s) { return s; },
                          [](int) { return ComRef<IUnknown>(new TNamed); }, Same<ComRef<IUnknown>>)))
            << "TStrIntfHash seed " << seed;
    }
}

TEST(ContainersRandom, IndexedMapsMatchStdMap) {
    auto same = [](const std::string& s) { return s; };
    for (unsigned seed : kSeeds) {
        EXPECT_EQ("", (randommodel::RunIndexedMap<TNoCaseStrStrHashList>(seed, kSteps, same, Text, Same<std::string>)))
            << "TNoCaseStrStrHashList seed " << seed;
        EXPECT_EQ("", (randommodel::RunIndexedMap<TGUIDStrHashList>(seed, kSteps, GuidOf, Text, Same<std::string>)))
            << "TGUIDStrHashList seed " << seed;
        EXPECT_EQ("",
                  (randommodel::RunIndexedMap<TStrHandleHashList>(
                      seed, kSteps, same, [](int n) { return reinterpret_cast<HMODULE>(static_cast<intptr_t>(n + 1)); },
                      Same<HMODULE>)))
            << "TStrHandleHashList seed " << seed;
        EXPECT_EQ("", (randommodel::RunIndexedMap<TStrLintraFileInfoHashList>(
                          seed, kSteps, same,
                          [](int n) {
                              TLintraFileRecord r;
                              r.FileSpec = Text(n);
                              r.CacheXml = n % 2 != 0;
                              return r;
                          },
                          [](const TLintraFileRecord& a, const TLintraFileRecord& b) {
                              return a.FileSpec == b.FileSpec && a.CacheXml == b.CacheXml;
                          })))
            << "TStrLintraFileInfoHashList seed " << seed;
    }
}

TEST(ContainersRandom, SortedListsMatchStdMultiset) {
    for (unsigned seed : kSeeds) {
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ("", (randommodel::RunSortedList<TStrSortedList, false>(seed, kSteps))) << seed;
        EXPECT_EQ("", (randommodel::RunSortedList<TStrSet, true>(seed, kSteps))) << seed;
    }
}
