// The generated containers as one table over every kind: insertion order, sorting,
// search hit and miss, duplicates and letter case, growth, deletion, index errors.
#include "TestSupport.h"
#include "ULintraContainers.h"
#include "UComUtils.h"
#include "UStrContainers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace {

// A counted object that knows its name: interface values that show what they are and
// whether the container released them.
struct TNamed final : IUnknown {
    explicit TNamed(std::string name) : Name(std::move(name)) {}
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
    std::string Name;
    ULONG Refs = 0;
};

GUID GuidOf(const std::string& s) {
    GUID g{};
    std::memcpy(&g, s.data(), std::min(s.size(), sizeof g));
    return g;
}
std::string TextOf(const GUID& g) {
    const char* p = reinterpret_cast<const char*>(&g);
    return std::string(p, strnlen(p, sizeof g));
}

// One container behind the operations the table uses; keys and values are texts.
struct Driver {
    virtual ~Driver() = default;
    virtual int Insert(const std::string& key, const std::string& value) = 0;  // Add or Put
    virtual bool Find(const std::string& key, int& position) = 0;              // IndexOf or Find
    virtual void RemoveKey(const std::string& key) = 0;                        // Remove, or Delete of IndexOf
    virtual std::string Show(int position) = 0;                                // checked read
    virtual TBasicContainer& Base() = 0;
    std::string ShowAll() {
        std::string s;
        for (int i = 0; i < Base().Count(); ++i) s += (i ? " " : "") + Show(i);
        return s;
    }
};

// Lists and sorted lists: an item made from the key text.
template <class C, class Make, class Text>
struct ListDriver : Driver {
    C c;
    Make make;
    Text text;
    ListDriver(Make m, Text t) : make(m), text(t) {}
    int Insert(const std::string& key, const std::string&) override { return c.Add(make(key)); }
    bool Find(const std::string& key, int& position) override { return c.IndexOf(make(key), position); }
    void RemoveKey(const std::string& key) override {
        int p;
        if (c.IndexOf(make(key), p)) c.Delete(p, 1);
    }
    std::string Show(int position) override { return text(c.At(position)); }
    TBasicContainer& Base() override { return c; }
};

template <class C, class KeyOf, class KeyText, class ValueOf, class ValueText>
struct MapDriver : Driver {
    C c;
    KeyOf keyOf;
    KeyText keyText;
    ValueOf valueOf;
    ValueText valueText;
    MapDriver(KeyOf a, KeyText b, ValueOf d, ValueText e) : keyOf(a), keyText(b), valueOf(d), valueText(e) {}
    int Insert(const std::string& key, const std::string& value) override {
        c.Put(keyOf(key), valueOf(value));
        return -1;
    }
    bool Find(const std::string& key, int& position) override { return c.Find(keyOf(key), position); }
    void RemoveKey(const std::string& key) override { c.Remove(keyOf(key)); }
    std::string Show(int position) override {
        const auto& item = c.At(position);
        return keyText(item.Key) + "=" + valueText(item.Value);
    }
    TBasicContainer& Base() override { return c; }
};

template <class C, class... F>
std::unique_ptr<Driver> List(F... f) {
    return std::make_unique<ListDriver<C, F...>>(f...);
}
template <class C, class... F>
std::unique_ptr<Driver> Map(F... f) {
    return std::make_unique<MapDriver<C, F...>>(f...);
}

auto Self = [](const std::string& s) { return s; };
auto AsGuid = [](const std::string& s) { return GuidOf(s); };
auto GuidText = [](const GUID& g) { return TextOf(g); };

// TIntList items: a number per distinct text.
std::map<std::string, int> gIntOf;
std::map<int, std::string> gTextOfInt;
auto AsInt = [](const std::string& s) {
    auto it = gIntOf.find(s);
    if (it != gIntOf.end()) return it->second;
    int n = static_cast<int>(gIntOf.size()) * 7 - 50;
    gIntOf[s] = n;
    gTextOfInt[n] = s;
    return n;
};
auto IntText = [](int n) { return gTextOfInt.at(n); };

std::unique_ptr<Driver> MakeDriver(const std::string& kind) {
    if (kind == "TIntList") return List<TIntList>(AsInt, IntText);
    if (kind == "TStrList") return List<TStrList>(Self, Self);
    if (kind == "TStrSortedList") return List<TStrSortedList>(Self, Self);
    if (kind == "TStrSet") return List<TStrSet>(Self, Self);
    if (kind == "TClassInfoList")
        return List<TClassInfoList>(
            [](const std::string& s) {
                return TClassInfo{GuidOf(s), s};
            },
            [](const TClassInfo& i) { return i.ClassName; });
    if (kind == "TStrGUIDHash") return Map<TStrGUIDHash>(Self, Self, AsGuid, GuidText);
    if (kind == "TStrIntfHash")
        return Map<TStrIntfHash>(
            Self, Self, [](const std::string& v) { return ComRef<IUnknown>(new TNamed(v)); },
            [](const ComRef<IUnknown>& i) { return static_cast<TNamed*>(i.Get())->Name; });
    if (kind == "TGUIDStrHashList") return Map<TGUIDStrHashList>(AsGuid, GuidText, Self, Self);
    if (kind == "TStrHandleHashList")
        return Map<TStrHandleHashList>(
            Self, Self,
            [](const std::string& v) { return reinterpret_cast<HMODULE>(static_cast<intptr_t>(std::stoi(v))); },
            [](HMODULE h) { return std::to_string(reinterpret_cast<intptr_t>(h)); });
    if (kind == "TStrLintraFileInfoHashList")
        return Map<TStrLintraFileInfoHashList>(
            Self, Self,
            [](const std::string& v) {
                TLintraFileRecord r;
                r.FileSpec = v;
                return r;
            },
            [](const TLintraFileRecord& r) { return r.FileSpec; });
    if (kind == "TNoCaseStrStrHashList") return Map<TNoCaseStrStrHashList>(Self, Self, Self, Self);
    return nullptr;
}

// The same six insertions into every kind: "m", "c", "x", "a", "C" (a case variant of
// "c") and "m" again; the value is the insertion's number.
const char* const kKeys[] = {"m", "c", "x", "a", "C", "m"};

struct Row {
    const char* Kind;
    const char* AfterInsert;   // items by position
    int MissAtB;               // position reported for the absent key "b"
    const char* AfterRemoveC;  // after removing "c" (lists: deleting the item IndexOf finds)
};

const Row kRows[] = {
    // lists: insertion order, duplicates kept, linear search reports Count when absent
    {"TIntList", "m c x a C m", 6, "m x a C m"},
    {"TStrList", "m c x a C m", 6, "m x a C m"},
    {"TClassInfoList", "m c x a C m", 6, "m x a C m"},
    // sorted by unsigned bytes: upper case first; the set keeps one "m"
    {"TStrSortedList", "C a c m m x", 2, "C a m m x"},
    {"TStrSet", "C a c m x", 2, "C a m x"},
    // sorted maps ignoring case: "C" is the key "c" (the stored key text stays "c")
    {"TStrGUIDHash", "a=3 c=4 m=5 x=2", 1, "a=3 m=5 x=2"},
    {"TStrIntfHash", "a=3 c=4 m=5 x=2", 1, "a=3 m=5 x=2"},
    // indexed maps keep insertion order; "m" again replaces the value in place
    {"TGUIDStrHashList", "m=5 c=1 x=2 a=3 C=4", 2, "m=5 x=2 a=3 C=4"},
    {"TStrHandleHashList", "m=5 c=1 x=2 a=3 C=4", 2, "m=5 x=2 a=3 C=4"},
    {"TStrLintraFileInfoHashList", "m=5 c=4 x=2 a=3", 1, "m=5 x=2 a=3"},
    {"TNoCaseStrStrHashList", "m=5 c=4 x=2 a=3", 1, "m=5 x=2 a=3"},
};

class ContainerKinds : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(ContainerKinds, InsertSearchRemove) {
    const Row& row = GetParam();
    std::unique_ptr<Driver> d = MakeDriver(row.Kind);
    ASSERT_TRUE(d);
    int p = -1;
    EXPECT_FALSE(d->Find("m", p));
    EXPECT_EQ(0, p) << "search in an empty container";
    for (int i = 0; i < 6; ++i) d->Insert(kKeys[i], std::to_string(i));
    EXPECT_EQ(row.AfterInsert, d->ShowAll());
    EXPECT_TRUE(d->Base().Invariant());

    // Every key is found at a position that holds it.
    for (const char* k : kKeys) {
        ASSERT_TRUE(d->Find(k, p)) << k;
        std::string shown = d->Show(p);
        EXPECT_TRUE(SameTextAscii(shown.substr(0, shown.find('=')), k)) << k << " found at " << shown;
    }
    EXPECT_FALSE(d->Find("b", p));
    EXPECT_EQ(row.MissAtB, p);
    EXPECT_FALSE(d->Find("", p));
    EXPECT_FALSE(d->Find("zz", p));

    d->RemoveKey("zz");  // absent: nothing changes
    EXPECT_EQ(row.AfterInsert, d->ShowAll());
    d->RemoveKey("c");
    EXPECT_EQ(row.AfterRemoveC, d->ShowAll());
    EXPECT_TRUE(d->Base().Invariant());
    int count = d->Base().Count();
    for (int i = 0; i < count; ++i) {  // the items moved down are still found where they are
        std::string shown = d->Show(i);
        std::string key = shown.substr(0, shown.find('='));
        ASSERT_TRUE(d->Find(key, p)) << key;
        EXPECT_TRUE(SameTextAscii(d->Show(p).substr(0, key.size()), key));
    }

    for (int bad : {count, -1}) {
        try {
            d->Show(bad);
            ADD_FAILURE() << "no error for position " << bad;
        } catch (const EContainerError& e) {
            EXPECT_EQ(Format("Container index out of bounds (%d)", bad), e.Message());
        }
    }
}

TEST_P(ContainerKinds, GrowsByAdditiveSteps) {
    std::unique_ptr<Driver> d = MakeDriver(GetParam().Kind);
    TBasicContainer& c = d->Base();
    EXPECT_EQ(0, c.Capacity());
    std::vector<int> seen;
    for (int i = 0; i < 130; ++i) {
        d->Insert(Format("k%03d", i), std::to_string(i));
        if (seen.empty() || seen.back() != c.Capacity()) seen.push_back(c.Capacity());
    }
    EXPECT_EQ((std::vector<int>{4, 8, 12, 18, 27, 42, 48, 64, 80, 96, 112, 128, 144}), seen);
    EXPECT_TRUE(c.Invariant());  // an indexed map keeps its index at the same capacity

    c.Delete(10, 100);  // deleting never shrinks
    EXPECT_EQ(30, c.Count());
    EXPECT_EQ(144, c.Capacity());
    c.Delete(c.Count(), 1);  // out of range: nothing
    c.Delete(-1, 1);
    c.Delete(0, 0);
    EXPECT_EQ(30, c.Count());
    c.SetCapacity(20);  // below Count: the items from 20 on go
    EXPECT_EQ(20, c.Count());
    EXPECT_EQ(20, c.Capacity());
    EXPECT_TRUE(c.Invariant());
    c.Clear();
    EXPECT_EQ(0, c.Count());
    EXPECT_EQ(0, c.Capacity());

    try {
        c.SetCapacity(c.MaxCapacity() + 1);
        ADD_FAILURE() << "capacity beyond the limit accepted";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(0u, e.Message().find("Assertion failure (UBasicCont.cpp, line ")) << e.Message();
    }
    EXPECT_EQ(0x1FFFFFFF / c.ItemSize(), c.MaxCapacity());
}

INSTANTIATE_TEST_SUITE_P(All, ContainerKinds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.Kind); });

TEST(Containers, GrowthRule) {
    const int need[] = {1, 4, 5, 8, 12, 13, 32, 100};
    const int cap[] = {4, 8, 8, 12, 18, 18, 48, 112};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cap[i], GrowCapacity(need[i])) << need[i];
}

TEST(Containers, AbsentContainerReadsEmpty) {
    const TStrList* none = nullptr;
    EXPECT_EQ(0, ContainerCount(none));
    EXPECT_EQ(0, ContainerCapacity(none));
    EXPECT_TRUE(ContainerIsEmpty(none));
    TStrList l;
    l.Add("x");
    EXPECT_EQ(1, ContainerCount(&l));
    EXPECT_FALSE(ContainerIsEmpty(&l));
}

TEST(Containers, SortedListAndSetAddReturnPositions) {
    TStrSortedList sorted;
    TStrSet set;
    for (const char* s : {"b", "d", "a"}) {
        sorted.Add(s);
        set.Add(s);
    }
    EXPECT_EQ(2, sorted.Add("b"));  // a second copy right after the first
    EXPECT_EQ(4, sorted.Count());
    EXPECT_EQ(1, set.Add("b"));  // the existing position, nothing added
    EXPECT_EQ(3, set.Count());
    EXPECT_EQ(2, set.Add("c"));
    EXPECT_TRUE(set.Contains("c"));
    EXPECT_FALSE(set.Contains("C"));
}

// Letter case in the user's locale, Cyrillic included: one key in the case-insensitive
// maps, two in the ordinal ones.
TEST(Containers, CaseRules) {
    const std::string lower = "abc.dll", upper = "Abc.DLL";
    const std::string cyrLower = testsupport::Cp1251(u8"файл.dll"), cyrUpper = testsupport::Cp1251(u8"ФАЙЛ.DLL");
    TNoCaseStrStrHashList aliases;
    TStrGUIDHash paths;
    TStrHandleHashList modules;
    TStrSet names;
    for (const std::string& k : {lower, upper, cyrLower, cyrUpper}) {
        aliases.Put(k, k);
        paths.Put(k, GUID{});
        modules.Put(k, nullptr);
        names.Add(k);
    }
    EXPECT_EQ(2, aliases.Count());
    EXPECT_EQ(2, paths.Count());
    EXPECT_EQ(4, modules.Count());
    EXPECT_EQ(4, names.Count());
    std::string v;
    ASSERT_TRUE(aliases.TryGetValue(testsupport::Cp1251(u8"Файл.Dll"), v));
    EXPECT_EQ(cyrUpper, v);
}

TEST(Containers, TryGetValueEmptiesOnlyManagedOutputs) {
    TNoCaseStrStrHashList s;
    TStrIntfHash i;
    TStrLintraFileInfoHashList f;
    TStrGUIDHash g;
    TStrHandleHashList h;
    std::string sv = "old";
    ComRef<IUnknown> iv(new TNamed("old"));
    TLintraFileRecord fv;
    fv.FileSpec = "old";
    fv.CacheXml = true;
    GUID gv = GuidOf("old");
    HMODULE hv = reinterpret_cast<HMODULE>(7);
    EXPECT_FALSE(s.TryGetValue("k", sv));
    EXPECT_FALSE(i.TryGetValue("k", iv));
    EXPECT_FALSE(f.TryGetValue("k", fv));
    EXPECT_FALSE(g.TryGetValue("k", gv));
    EXPECT_FALSE(h.TryGetValue("k", hv));
    EXPECT_EQ("", sv);
    EXPECT_FALSE(iv);
    EXPECT_EQ("", fv.FileSpec);
    EXPECT_FALSE(fv.CacheXml);
    EXPECT_EQ("old", TextOf(gv));
    EXPECT_EQ(reinterpret_cast<HMODULE>(7), hv);
}

// Items own their references: replacing, removing, clearing and destroying release
// them; moving items inside the array neither adds nor releases.
TEST(Containers, InterfaceReferencesAreOwned) {
    std::vector<ComRef<IUnknown>> objs;
    std::vector<TNamed*> raw;
    for (int n = 0; n < 40; ++n) {
        raw.push_back(new TNamed(std::to_string(n)));
        objs.emplace_back(raw.back());
    }
    {
        TStrIntfHash h;
        for (int n = 39; n >= 0; --n) h.Put(Format("k%02d", n), objs[n]);  // each insert shifts the tail
        for (TNamed* o : raw) EXPECT_EQ(2u, o->Refs) << o->Name;
        h.Put("k05", objs[6]);
        EXPECT_EQ(1u, raw[5]->Refs);
        EXPECT_EQ(3u, raw[6]->Refs);
        h.Remove("k10");
        EXPECT_EQ(1u, raw[10]->Refs);
        h.Delete(0, 2);
        EXPECT_EQ(1u, raw[0]->Refs);
        EXPECT_EQ(1u, raw[1]->Refs);
        EXPECT_EQ(2u, raw[2]->Refs);
        h.Clear();
        EXPECT_EQ(0, h.Capacity());
        for (TNamed* o : raw) EXPECT_EQ(1u, o->Refs) << o->Name;
        h.Put("again", objs[3]);
        EXPECT_EQ(2u, raw[3]->Refs);
    }
    EXPECT_EQ(1u, raw[3]->Refs);  // destruction released it
}

TEST(Containers, InitialItemHolderLivesUntilReleased) {
    TNoCaseStrStrHashContainerInitialItemHolder::Release();
    EXPECT_FALSE(TNoCaseStrStrHashContainerInitialItemHolder::Exists());
    TNoCaseStrStrHashList m;
    m.Put("a", "1");
    m.Remove("a");  // resetting the removed item needs the default item
    EXPECT_TRUE(TNoCaseStrStrHashContainerInitialItemHolder::Exists());
    ReleaseLintraContainerHolders();
    EXPECT_FALSE(TNoCaseStrStrHashContainerInitialItemHolder::Exists());
    m.Put("b", "2");
    m.Clear();  // works again after shut-down released it: made anew on use
    EXPECT_EQ(0, m.Count());
}

TEST(Containers, InsertSpaceAndIndexedDeleteRanges) {
    TStrList l;
    for (const char* s : {"a", "b", "c"}) l.Add(s);
    l.InsertSpace(1, 2);
    EXPECT_EQ("a", l.At(0));
    EXPECT_EQ("", l.At(1));
    EXPECT_EQ("", l.At(2));
    EXPECT_EQ("b", l.At(3));
    try {
        l.InsertSpace(6, 1);
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(0u, e.Message().find("Assertion failure (UBasicCont.cpp, line ")) << e.Message();
    }

    // Deleting a range in the middle of an indexed map renumbers the index.
    TNoCaseStrStrHashList m;
    for (const char* k : {"e", "d", "c", "b", "a"}) m.Put(k, k);
    m.Delete(1, 2);  // d, c
    ASSERT_EQ(3, m.Count());
    int p;
    EXPECT_TRUE(m.Find("a", p));
    EXPECT_EQ(2, p);
    EXPECT_TRUE(m.Find("e", p));
    EXPECT_EQ(0, p);
    EXPECT_FALSE(m.Find("c", p));
    EXPECT_EQ(2, p);  // insertion point in the index a, b, e
    TStrHandleHashItem item;
    TStrHandleHashList hl;
    hl.Put("x", reinterpret_cast<HMODULE>(1));
    hl.GetItem(0, item);
    EXPECT_EQ("x", item.Key);
    try {
        hl.GetItem(1, item);
        ADD_FAILURE();
    } catch (const EContainerError& e) {
        EXPECT_EQ("Container index out of bounds (1)", e.Message());
    }
}

TEST(Containers, LocaleComparisonOfPathsAgreesWithThePlatform) {
    // Paths built from parts that share beginnings, differ in case, in Cyrillic letters,
    // in symbols the locale weighs specially; the order must be the platform's own order
    // of the whole texts, and so must the order of their sort keys (long ones too).
    const std::string parts[] = {"C:",
                                 "c:",
                                 "Data",
                                 "DATA",
                                 "co-op",
                                 "coop",
                                 "a'b",
                                 "ab",
                                 "x1",
                                 "X10",
                                 "_u",
                                 "-",
                                 testsupport::Cp1251(u8"Модули"),
                                 testsupport::Cp1251(u8"МОДУЛИ"),
                                 testsupport::Cp1251(u8"Ёлка"),
                                 testsupport::Cp1251(u8"елка"),
                                 testsupport::Cp1251(u8"ель"),
                                 "",
                                 "a b",
                                 "A.dll",
                                 std::string(150, 'q') + "-Z"};
    std::mt19937 g(20261222);
    auto path = [&](const std::string& start) {
        std::string p = start;
        for (int k = 1 + static_cast<int>(g() % 4); k > 0; --k)
            p += (p.empty() ? "" : "\\") + parts[g() % std::size(parts)];
        return p;
    };
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (int i = 0; i < 4000; ++i) {
        std::string common = i % 3 ? path("") : "";
        std::string a = path(common), b = i % 7 ? path(common) : a;
        int platform = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                      b.data(), static_cast<int>(b.size())) -
                       CSTR_EQUAL;
        ASSERT_EQ(sign(platform), sign(CompareStrText(a, b))) << a << " | " << b;
        ASSERT_EQ(sign(platform), sign(CompareStrOrdinal(TextSortKey(a), TextSortKey(b)))) << a << " | " << b;
    }
}
