// The randomised model comparison of the portable containers, natively under the
// sanitizers; also generated kinds over item types of this file.
#include "RandomModel.h"
#include "UNoCaseStrStrHashContainers.h"
#include "UStrContainers.h"

#include <vector>

namespace {

struct TIntStrTraits {  // an indexed map with integer keys
    using Key = int;
    using Value = std::string;
    using Item = TKeyValueItem<int, std::string>;
    static constexpr const char* kUnit = "native";
    // Comparing with < and > instead of subtracting keeps keys far apart from overflowing int.
    static int Compare(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
};
struct TStrVecTraits {  // a sorted map with a heap-owning value
    using Key = std::string;
    using Value = std::vector<int>;
    using Item = TKeyValueItem<std::string, std::vector<int>>;
    static constexpr const char* kUnit = "native";
    static int Compare(const std::string& a, const std::string& b) { return CompareStrOrdinal(a, b); }
};

int gFailures = 0;
// An empty failure string means the run passed. A failure is counted and printed but does not stop
// the program, so one run shows the failing containers for each seed.
void Report(const char* what, unsigned seed, const std::string& failure) {
    if (failure.empty()) return;
    ++gFailures;
    std::printf("FAILED %s seed %u: %s\n", what, seed, failure.c_str());
}

}  // namespace

int main() {
    const int steps = 4000;
    auto self = [](const std::string& s) { return s; };
    auto text = [](int n) { return "value " + std::to_string(n) + std::string(static_cast<size_t>(n % 40), 'x'); };
    for (unsigned seed : {1u, 20261222u, 0xC0FFEEu, 99u}) {
        Report("TNoCaseStrStrHashList", seed,
               randommodel::RunIndexedMap<TNoCaseStrStrHashList>(
                   seed, steps, self, text, [](const std::string& a, const std::string& b) { return a == b; }));
        Report("indexed int->string", seed,
               randommodel::RunIndexedMap<TIndexedMap<TIntStrTraits>>(
                   seed, steps,
                   [](const std::string& s) { return static_cast<int>(std::hash<std::string>()(s) % 97) - 40; }, text,
                   [](const std::string& a, const std::string& b) { return a == b; }));
        Report("sorted string->vector", seed,
               randommodel::RunSortedMap<TSortedMap<TStrVecTraits>>(
                   seed, steps, self, [](int n) { return std::vector<int>(static_cast<size_t>(n % 9), n); },
                   [](const std::vector<int>& a, const std::vector<int>& b) { return a == b; }));
        Report("TStrSortedList", seed, randommodel::RunSortedList<TStrSortedList, false>(seed, steps));
        Report("TStrSet", seed, randommodel::RunSortedList<TStrSet, true>(seed, steps));
    }
    std::printf("%s\n", gFailures ? "native container checks FAILED" : "native container checks passed");
    return gFailures ? 1 : 0;
}
