// Randomised comparison of the sorted and indexed containers with a std::map (or
// std::multiset) reference model: the same seeded operations on both, the whole content
// compared after every step. Plain C++ so the portable build (sanitizers) runs it too.
#pragma once

#include "UContainerKinds.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace randommodel {

// Keys of one to three characters from a small alphabet with letter-case pairs, so that
// hits, misses, replacements and case collisions are all frequent.
inline std::string RandomKey(std::mt19937& rng) {
    static const char kAlphabet[] = "aAbBzZ\xE0\xC0";  // the last two: a Cyrillic pair in 1251
    // The array holds 8 characters and a terminating zero, so sizeof is 9 and the highest index
    // drawn is 7; the zero never gets into a key.
    std::uniform_int_distribution<int> len(1, 3), ch(0, static_cast<int>(sizeof kAlphabet) - 2);
    std::string s;
    for (int n = len(rng); n > 0; --n) s += kAlphabet[ch(rng)];
    return s;
}

// Turns the container's three-way Compare into the ordering std::map needs, so the reference
// merges and sorts keys by the same rule as the container under test. If Compare ignores case,
// "aB" and "Ab" are one key on both sides.
template <class Cmp>
struct Less {
    template <class K>
    bool operator()(const K& a, const K& b) const {
        return Cmp::Compare(a, b) < 0;
    }
};

// Ends the enclosing function at the first mismatch with a text such as "step 12: count 3 vs 4";
// an empty result therefore means the run passed. It reads the caller's variable step, and what
// may chain several values with <<.
#define RM_CHECK(cond, what)                       \
    do {                                           \
        if (!(cond)) {                             \
            std::ostringstream o_;                 \
            o_ << "step " << step << ": " << what; \
            return o_.str();                       \
        }                                          \
    } while (0)

// A sorted map (Traits: Key, Value, Compare) against std::map. makeKey/makeValue build
// keys and values from random text and a counter; same() compares two values.
template <class Map, class MakeKey, class MakeValue, class Same>
std::string RunSortedMap(unsigned seed, int steps, MakeKey makeKey, MakeValue makeValue, Same same) {
    using Key = typename Map::Key;
    using Value = typename Map::Value;
    // All randomness comes from this generator, so a failing seed replays the same steps with the
    // same standard library.
    std::mt19937 rng(seed);
    std::map<Key, Value, Less<typename Map::TraitsType>> ref;
    Map m;
    for (int step = 0; step < steps; ++step) {
        Key k = makeKey(RandomKey(rng));
        // Of ten values, 0 to 5 put, 6 to 8 remove and 9 clears. The frequent clears keep the map
        // small and test filling it again from empty.
        int op = static_cast<int>(rng() % 10);
        if (op < 6) {
            Value v = makeValue(step);
            m.Put(k, v);
            ref.insert_or_assign(k, v);
        } else if (op < 9) {
            // The key is often absent; both sides must then stay unchanged.
            m.Remove(k);
            ref.erase(k);
        } else {
            m.Clear();
            ref.clear();
        }
        RM_CHECK(m.Count() == static_cast<int>(ref.size()), "count " << m.Count() << " vs " << ref.size());
        RM_CHECK(m.Capacity() >= m.Count(), "capacity below count");
        int i = 0;
        for (const auto& kv : ref) {
            const auto& item = m.At(i);
            // Keys are compared through Compare, not byte for byte, so which spelling of an equal
            // key is kept after a replacement goes unchecked.
            RM_CHECK(Map::TraitsType::Compare(item.Key, kv.first) == 0 && same(item.Value, kv.second),
                     "item " << i << " differs");
            int p = -1;
            RM_CHECK(m.Find(kv.first, p) && p == i, "key of item " << i << " not found at its place");
            ++i;
        }
        Key probe = makeKey(RandomKey(rng));
        Value out{};
        bool found = m.TryGetValue(probe, out);
        auto it = ref.find(probe);
        RM_CHECK(found == (it != ref.end()), "TryGetValue found flag");
        if (found) RM_CHECK(same(out, it->second), "TryGetValue value");
        if (!found) {
            int p = -1;
            static_cast<void>(m.Find(probe, p));  // not found (above): p is the insertion point
            // The insertion point is the number of reference keys that sort before the probe: with
            // "a", "b" and "z" stored, "bb" gives 2.
            int expected = static_cast<int>(std::distance(ref.begin(), ref.lower_bound(probe)));
            RM_CHECK(p == expected, "insertion point " << p << " vs " << expected);
        }
    }
    return std::string();
}

// An indexed map against std::map plus the insertion order of its keys.
template <class Map, class MakeKey, class MakeValue, class Same>
std::string RunIndexedMap(unsigned seed, int steps, MakeKey makeKey, MakeValue makeValue, Same same) {
    using Key = typename Map::Key;
    using Value = typename Map::Value;
    using Cmp = typename Map::TraitsType;
    std::mt19937 rng(seed);
    std::map<Key, Value, Less<Cmp>> ref;
    // The reference map knows only sorted order, so this keeps the keys in the order they were
    // first added, which is the order the container's positions must follow.
    std::vector<Key> order;
    Map m;
    for (int step = 0; step < steps; ++step) {
        Key k = makeKey(RandomKey(rng));
        // Of twenty values, 0 to 8 put, 9 to 11 try to add, 12 to 18 remove and 19 clears.
        int op = static_cast<int>(rng() % 20);
        if (op < 9) {
            Value v = makeValue(step);
            m.Put(k, v);
            // Must look before insert_or_assign, after which the key is always present. A replaced
            // key keeps its old place in order.
            if (ref.find(k) == ref.end()) order.push_back(k);
            ref.insert_or_assign(k, v);
        } else if (op < 12) {
            // TryAdd: a new key is appended, an existing one keeps its value.
            Value v = makeValue(step);
            const bool absent = ref.find(k) == ref.end();
            RM_CHECK(m.TryAdd(k, v) == absent, "TryAdd result");
            if (absent) {
                order.push_back(k);
                ref.emplace(k, v);
            }
        } else if (op < 19) {
            m.Remove(k);
            // order and ref hold the same keys, so when erase removed one, find_if has a match and
            // never passes end() to order.erase.
            if (ref.erase(k))
                order.erase(
                    std::find_if(order.begin(), order.end(), [&](const Key& o) { return Cmp::Compare(o, k) == 0; }));
        } else {
            m.Clear();
            ref.clear();
            order.clear();
        }
        RM_CHECK(m.Count() == static_cast<int>(order.size()), "count " << m.Count() << " vs " << order.size());
        RM_CHECK(m.Invariant(), "invariant");
        for (int i = 0; i < m.Count(); ++i) {
            typename Map::Item item;
            m.GetItem(i, item);
            RM_CHECK(Cmp::Compare(item.Key, order[static_cast<size_t>(i)]) == 0, "key at " << i);
            RM_CHECK(same(item.Value, ref.at(item.Key)), "value at " << i);
            int p = -1;
            // For a key that is present, Find gives its insertion position; for an absent one,
            // checked below, it gives the place in sorted order.
            RM_CHECK(m.Find(item.Key, p) && p == i, "key at " << i << " found at " << p);
        }
        // The index lists insertion positions in key order: adding "b", "a", "z" should give 1, 0,
        // 2. The strict comparison also rules out two equal keys.
        const TIntList& index = m.Index();
        for (int i = 1; i < index.Count(); ++i)
            RM_CHECK(Cmp::Compare(m.At(*index.ItemPtr(i - 1)).Key, m.At(*index.ItemPtr(i)).Key) < 0,
                     "index out of order at " << i);
        Key probe = makeKey(RandomKey(rng));
        int p = -1;
        bool found = m.Find(probe, p);
        RM_CHECK(found == (ref.find(probe) != ref.end()), "Find flag");
        if (!found) {
            int expected = static_cast<int>(std::distance(ref.begin(), ref.lower_bound(probe)));
            RM_CHECK(p == expected, "insertion point " << p << " vs " << expected);
        }
    }
    return std::string();
}

// TStrSortedList against std::multiset, TStrSet against std::set (Unique).
template <class List, bool Unique>
std::string RunSortedList(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    // std::string orders by unsigned byte values, so here case variants are different strings and
    // the two Cyrillic letters sort after "z". The list must use that same order.
    std::multiset<std::string> ref;
    List l;
    for (int step = 0; step < steps; ++step) {
        std::string s = RandomKey(rng);
        int op = static_cast<int>(rng() % 10);
        if (op < 6) {
            // Read before Add, since for a unique list a string already present must not enter the
            // reference twice.
            bool present = ref.count(s) != 0;
            int pos = l.Add(s);
            RM_CHECK(*l.ItemPtr(pos) == s, "Add returned a position not holding the string");
            if (!(Unique && present)) ref.insert(s);
        } else if (op < 9) {
            int p = -1;
            bool found = l.Find(s, p);
            RM_CHECK(found == (ref.count(s) != 0), "Find flag");
            if (found) {
                l.Delete(p, 1);
                // Erasing through the iterator removes one copy, matching Delete(p, 1); erasing by
                // value would drop every duplicate from the multiset.
                ref.erase(ref.find(s));
            } else {
                int expected = static_cast<int>(std::distance(ref.begin(), ref.lower_bound(s)));
                RM_CHECK(p == expected, "insertion point " << p << " vs " << expected);
            }
        } else {
            l.Clear();
            ref.clear();
        }
        RM_CHECK(l.Count() == static_cast<int>(ref.size()), "count");
        int i = 0;
        // The condition has already advanced i when the message is built, hence i - 1.
        for (const std::string& r : ref) RM_CHECK(l.At(i++) == r, "item " << i - 1);
    }
    return std::string();
}

#undef RM_CHECK

}  // namespace randommodel
