// Insert and lookup of 100k string keys in the generated containers against std::map and
// std::unordered_map, measured in the same run; prints times and ratios.
#include "BenchTiming.h"
#include "UGUIDStrHash.h"
#include "UNoCaseStrStrHashContainers.h"
#include "UStrContainers.h"
#include "UStrHandleHash.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Orders keys by the sign of CompareStrText, so std::map treats two keys that compare as 0 as one
// key.
struct TextLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareStrText(a, b) < 0; }
};

volatile long gSink;  // keeps the lookups from being optimised away

// Times are in seconds for the whole pass over the keys, not per key.
struct Result {
    const char* Name;
    double Insert, Lookup;
};

// Each ratio is the row's time divided by the reference's, so above 1 means slower: 0.030 s
// against a map's 0.020 s prints x1.50.
void Print(const Result& r, const Result& map, const Result& hash) {
    std::printf("%-28s insert %8.3f s (x%6.2f map, x%6.2f unordered)   lookup %8.3f s (x%6.2f map, x%6.2f unordered)\n",
                r.Name, r.Insert, r.Insert / map.Insert, r.Insert / hash.Insert, r.Lookup, r.Lookup / map.Lookup,
                r.Lookup / hash.Lookup);
}

}  // namespace

int main() {
    const int n = 100000;
    std::vector<std::string> keys;
    // The numbers are distinct because 1000003 is prime and i stays below it, so every insert adds
    // a new key. For example, i = 127 gives 1005713 % 1000003 = 5710. The largest product, 99999 *
    // 7919 = 791892081, still fits a 32-bit int.
    for (int i = 0; i < n; ++i)
        keys.push_back("C:\\App\\Components\\Module" + std::to_string(i * 7919 % 1000003) + ".dll");
    std::mt19937 rng(7);
    std::shuffle(keys.begin(), keys.end(), rng);
    // The same keys in another order: every lookup is a hit, and the order of insertion gives it
    // no help. Misses are not measured.
    std::vector<std::string> probes = keys;
    std::shuffle(probes.begin(), probes.end(), rng);

    auto measure = [&](const char* name, auto make, auto insert, auto find) {
        Result r{name, 0, 0};
        // Declared outside the timed work so that the lookups run on the container the insert pass
        // filled.
        auto c = make();
        r.Insert = BestSeconds(
            [&] {
                // Starts the run from an empty container. With more than one run, destroying the
                // previous full container would count as insert time.
                c = make();
                for (int i = 0; i < n; ++i) insert(*c, keys[i], i);
            },
            1);
        r.Lookup = BestSeconds(
            [&] {
                long hits = 0;
                for (const std::string& k : probes) hits += find(*c, k);
                gSink = hits;
            },
            3);
        return r;
    };

    using Handle = HMODULE;
    // The + 1 keeps the handle of key 0 from being null. The values are only stored, never used as
    // modules.
    auto h = [](int i) { return reinterpret_cast<Handle>(static_cast<intptr_t>(i + 1)); };

    Result map = measure(
        "std::map", [] { return std::make_unique<std::map<std::string, Handle>>(); },
        [&](auto& c, const std::string& k, int i) { c[k] = h(i); },
        [](auto& c, const std::string& k) { return c.count(k) ? 1 : 0; });
    Result hash = measure(
        "std::unordered_map", [] { return std::make_unique<std::unordered_map<std::string, Handle>>(); },
        [&](auto& c, const std::string& k, int i) { c[k] = h(i); },
        [](auto& c, const std::string& k) { return c.count(k) ? 1 : 0; });
    Result indexed = measure(
        "TStrHandleHashList", [] { return std::make_unique<TStrHandleHashList>(); },
        [&](auto& c, const std::string& k, int i) { c.Put(k, h(i)); },
        [](auto& c, const std::string& k) { return c.Contains(k) ? 1 : 0; });
    // Stores keys without a value, so its insert does less work than the map rows it is compared
    // with.
    Result set = measure(
        "TStrSet", [] { return std::make_unique<TStrSet>(); }, [](auto& c, const std::string& k, int) { c.Add(k); },
        [](auto& c, const std::string& k) { return c.Contains(k) ? 1 : 0; });

    // Case-insensitive keys in the user's locale, with the same comparison in std::map.
    Result mapText = measure(
        "std::map (locale, no case)", [] { return std::make_unique<std::map<std::string, std::string, TextLess>>(); },
        [](auto& c, const std::string& k, int) { c[k] = k; },
        [](auto& c, const std::string& k) { return c.count(k) ? 1 : 0; });
    // The key is its own value here and in mapText, so both store the same pair of strings.
    Result aliases = measure(
        "TNoCaseStrStrHashList", [] { return std::make_unique<TNoCaseStrStrHashList>(); },
        [](auto& c, const std::string& k, int) { c.Put(k, k); },
        [](auto& c, const std::string& k) { return c.Contains(k) ? 1 : 0; });

    std::printf("%d string keys, one insert run, best of 3 lookup runs; ratios are times relative to the reference\n",
                n);
    Print(map, map, hash);
    Print(hash, map, hash);
    Print(indexed, map, hash);
    Print(set, map, hash);
    std::printf("-- case-insensitive (user locale); x map against std::map with the same comparison\n");
    // Only the map reference changes; the unordered column still divides by the case-sensitive
    // std::unordered_map.
    Print(mapText, mapText, hash);
    Print(aliases, mapText, hash);
    return 0;
}
