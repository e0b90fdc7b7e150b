// The one template the containers are generated from: an item level (storage, default
// items), then the kinds — list, sorted list, set, sorted map, indexed map. A typed
// container is a traits struct (item, key comparison, unit) and one line naming the kind.
//
// A traits struct gives:
//   using Item = ...;                 the item record
//   static constexpr const char* kUnit;   source unit named by assertions
//   lists:  static int Compare(const Item&, const Item&);
//   maps:   using Key, Value; Item is TKeyValueItem<Key, Value>;
//           static int Compare(const Key&, const Key&);
//           (text keys: TTextMapTraits, whose items keep a sort key)
#pragma once

#include "UBasicCont.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

// Item level: fixes the item size and how items are made default and reset.
template <class Traits>
class TItemContainer : public TBasicContainer {
public:
    using Item = typename Traits::Item;
    using TraitsType = Traits;
    // Item types with managed contents reset from the shared default item of their type.
    static constexpr bool kManaged = !std::is_trivially_copyable<Item>::value;
    using InitialItemHolder = TInitialItemHolder<Item>;

    TItemContainer() = default;
    ~TItemContainer() override { delete[] Items(); }  // releases every item

    int ItemSize() const override { return static_cast<int>(sizeof(Item)); }

    Item* ItemPtr(int position) noexcept { return Items() + position; }
    const Item* ItemPtr(int position) const noexcept { return Items() + position; }
    // Checked read: "Container index out of bounds (%d)".
    const Item& At(int position) const {
        if (position < 0 || position >= this->FCount) this->Error("Container index out of bounds (%d)", position);
        return Items()[position];
    }
    Item* begin() noexcept { return Items(); }
    Item* end() noexcept { return Items() + this->FCount; }
    const Item* begin() const noexcept { return Items(); }
    const Item* end() const noexcept { return Items() + this->FCount; }

protected:
    Item* Items() const noexcept { return static_cast<Item*>(this->FItems); }

    void InitItems(int position, int n) override {
        ORVEL_ASSERT(position >= 0, Traits::kUnit, __LINE__);
        ORVEL_ASSERT(n > 0, Traits::kUnit, __LINE__);
        ORVEL_ASSERT(position + n <= this->FCapacity, Traits::kUnit, __LINE__);
        Item* p = Items() + position;
        for (int i = 0; i < n; ++i) Reset(p[i], Item());
    }

    void FinalizeItems(int position, int n) override {
        ORVEL_ASSERT(position >= 0, Traits::kUnit, __LINE__);
        ORVEL_ASSERT(n > 0, Traits::kUnit, __LINE__);
        ORVEL_ASSERT(position + n <= this->FCount, Traits::kUnit, __LINE__);
        Item* p = Items() + position;
        if constexpr (kManaged) {
            std::shared_ptr<const Item> def = InitialItemHolder::Get();
            for (int i = 0; i < n; ++i) Reset(p[i], *def);
        } else {
            for (int i = 0; i < n; ++i) p[i] = Item();
        }
    }

    void ReallocItems(int newCapacity) override {
        Item* old = Items();
        Item* fresh = newCapacity > 0 ? new Item[static_cast<size_t>(newCapacity)]() : nullptr;
        int keep = std::min(this->FCount, newCapacity);
        for (int i = 0; i < keep; ++i) fresh[i] = std::move(old[i]);
        this->FItems = fresh;
        delete[] old;
    }

    void MoveItems(int from, int to, int n) override {
        Item* p = Items();
        if (to > from)
            std::move_backward(p + from, p + from + n, p + to + n);
        else
            std::move(p + from, p + from + n, p + to);
    }

private:
    // Destroys the item (releasing what it holds) and makes it a copy of def.
    static void Reset(Item& item, const Item& def) {
        item.~Item();
        new (&item) Item(def);
    }
};

// List: append, insert, linear search from the start.
template <class Traits>
class TListContainer : public TItemContainer<Traits> {
public:
    using Item = typename Traits::Item;

    int CompareKeys(const Item& a, const Item& b) const { return Traits::Compare(a, b); }
    int CompareWithItem(const void* key, int position, int& result) const override {
        result = Traits::Compare(*static_cast<const Item*>(key), this->Items()[position]);
        return result;
    }

    int Add(const Item& value) {
        int position = this->FCount;
        Insert(position, value);
        return position;
    }
    void Insert(int position, const Item& value) {
        this->InsertSpace(position, 1);
        this->Items()[position] = value;
    }
    // First position holding an equal item; otherwise false with position = Count.
    [[nodiscard]] bool IndexOf(const Item& value, int& position) const {
        for (position = 0; position < this->FCount; ++position)
            if (Traits::Compare(value, this->Items()[position]) == 0) return true;
        return false;
    }
    [[nodiscard]] bool IndexOf(const Item& value) const {
        int p;
        return IndexOf(value, p);
    }
};

// Sorted list over a list class: binary search, duplicates kept next to each other.
template <class Base>
class TSortedListOf : public Base {
public:
    using Item = typename Base::Item;

    [[nodiscard]] bool Find(const Item& value, int& position) const {
        return BinarySearch(this, &value, position, Base::TraitsType::kUnit);
    }
    [[nodiscard]] bool IndexOf(const Item& value, int& position) const { return Find(value, position); }
    // After the equal item the search met, else at the insertion point.
    int Add(const Item& value) {
        int position;
        if (Find(value, position)) ++position;
        this->Insert(position, value);
        return position;
    }
};

// Set over a sorted list: a value already present is not added again.
template <class Base>
class TSetOf : public Base {
public:
    using Item = typename Base::Item;

    int Add(const Item& value) {
        int position;
        if (!this->Find(value, position)) this->Insert(position, value);
        return position;
    }
    bool Contains(const Item& value) const {
        int p;
        return this->Find(value, p);
    }
};

template <class K, class V>
struct TKeyValueItem {
    K Key{};
    V Value{};
};

// What TryGetValue does with the caller's output first: texts, interfaces and records
// are emptied, plain numbers, handles and GUIDs keep what the caller had.
template <class V>
inline void ClearOutValue(V& value) {
    if constexpr (!std::is_trivially_copyable<V>::value) value = V();
}

// Traits of a map: key and value types, key comparison, the unit its assertions name.
template <class K, class V, int (*Cmp)(const K&, const K&), const char* Unit>
struct TMapTraits {
    using Key = K;
    using Value = V;
    using Item = TKeyValueItem<K, V>;
    static constexpr const char* kUnit = Unit;
    static int Compare(const K& a, const K& b) { return Cmp(a, b); }
};

// Item of a map with text keys: the key's sort key is kept with it, made once when the
// key is stored.
template <class V>
struct TTextKeyValueItem {
    std::string Key{};
    V Value{};
    std::string SortKey{};  // TextSortKey(Key)
};

// Traits of a map whose keys are texts in the order of CompareStrText. A search makes the
// sort key of the searched text once and compares it as bytes with the items' sort keys,
// instead of asking the locale at every step.
template <class V, const char* Unit>
struct TTextMapTraits {
    using Key = std::string;
    using Value = V;
    using Item = TTextKeyValueItem<V>;
    static constexpr const char* kUnit = Unit;
    static int Compare(const Key& a, const Key& b) { return CompareStrText(a, b); }

    struct Probe {
        std::string SortKey;
    };
    static Probe MakeProbe(const Key& key) { return Probe{TextSortKey(key)}; }
    static int CompareProbe(const Probe& probe, const Item& item) {
        return CompareStrOrdinal(probe.SortKey, item.SortKey);
    }
    static void StoreKey(Item& item, const Key& key, Probe& probe) {
        item.Key = key;
        item.SortKey = std::move(probe.SortKey);
    }
};

// How a map's searches see a key. Traits may give a probe of their own (see
// TTextMapTraits: Probe, MakeProbe, CompareProbe, StoreKey); otherwise the key itself is
// compared with Compare.
template <class Traits, class = void>
struct TMapProbe {
    using Probe = const typename Traits::Key*;
    static Probe Make(const typename Traits::Key& key) { return &key; }
    static int Compare(const Probe& probe, const typename Traits::Item& item) {
        return Traits::Compare(*probe, item.Key);
    }
    static void Store(typename Traits::Item& item, const typename Traits::Key& key, Probe&) { item.Key = key; }
};
template <class Traits>
struct TMapProbe<Traits, std::void_t<typename Traits::Probe>> {
    using Probe = typename Traits::Probe;
    static Probe Make(const typename Traits::Key& key) { return Traits::MakeProbe(key); }
    static int Compare(const Probe& probe, const typename Traits::Item& item) {
        return Traits::CompareProbe(probe, item);
    }
    static void Store(typename Traits::Item& item, const typename Traits::Key& key, Probe& probe) {
        Traits::StoreKey(item, key, probe);
    }
};

// Keyed level shared by both map layouts.
template <class Traits>
class TMapContainer : public TItemContainer<Traits> {
public:
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;
    using Item = typename Traits::Item;

    int CompareKeys(const Key& a, const Key& b) const { return Traits::Compare(a, b); }
    // key is a Probe of the searched key.
    int CompareWithItem(const void* key, int position, int& result) const override {
        result = Probes::Compare(*static_cast<const Probe*>(key), this->Items()[ItemOfSearch(position)]);
        return result;
    }
    // Found: true and the item's position. Not found: false and the insertion point of
    // the searched order.
    [[nodiscard]] virtual bool Find(const Key& key, int& position) const {
        const Probe probe = Probes::Make(key);
        if (!Search(probe, position)) return false;
        position = ItemOfSearch(position);
        return true;
    }
    bool Contains(const Key& key) const {
        int p;
        return Find(key, p);
    }
    [[nodiscard]] bool TryGetValue(const Key& key, Value& value) const {
        ClearOutValue(value);
        int p;
        if (!Find(key, p)) return false;
        value = this->Items()[p].Value;
        return true;
    }
    // The stored value, or null when the key is absent.
    const Value* FindValue(const Key& key) const {
        int p;
        return Find(key, p) ? &this->Items()[p].Value : nullptr;
    }

protected:
    using Probes = TMapProbe<Traits>;
    using Probe = typename Probes::Probe;

    // The item at a position of the searched order.
    virtual int ItemOfSearch(int position) const { return position; }
    // Position in the searched order, found or the insertion point.
    bool Search(const Probe& probe, int& position) const { return BinarySearch(this, &probe, position, Traits::kUnit); }
};

// Sorted map: items ordered by key in the array itself.
template <class Traits>
class TSortedMap : public TMapContainer<Traits> {
public:
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;

    void Put(const Key& key, const Value& value) {
        typename TSortedMap::Probe probe = TSortedMap::Probes::Make(key);
        int p;
        if (!this->Search(probe, p)) {
            this->InsertSpace(p, 1);
            TSortedMap::Probes::Store(this->Items()[p], key, probe);
        }
        this->Items()[p].Value = value;
    }
    void Remove(const Key& key) {
        int p;
        if (this->Find(key, p)) this->Delete(p, 1);
    }
};

template <class Traits>
class TIndexedMap;

struct TIntListTraits {
    using Item = int;
    static constexpr const char* kUnit = kBasicContUnit;
    static int Compare(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

// List of signed 32-bit integers; the Index of every indexed map.
class TIntList : public TListContainer<TIntListTraits> {
    template <class>
    friend class TIndexedMap;
};

// Indexed map: items in insertion order, searched through Index, a list of item
// positions ordered by the items' keys.
template <class Traits>
class TIndexedMap : public TMapContainer<Traits> {
public:
    using Key = typename Traits::Key;
    using Value = typename Traits::Value;
    using Item = typename Traits::Item;

    bool Invariant() const override {
        return TMapContainer<Traits>::Invariant() && FIndex.Count() == this->FCount &&
               FIndex.Capacity() == this->FCapacity;
    }

    // Copies out key and value at a position in insertion order.
    void GetItem(int position, Item& item) const { item = this->At(position); }

    // A new key is appended; an existing key keeps its place and gets the new value. A
    // value given as a temporary is moved in.
    void Put(const Key& key, Value value) {
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
        typename TIndexedMap::Probe probe = TIndexedMap::Probes::Make(key);
        int p;
        if (this->Search(probe, p))
            this->Items()[FIndex.Items()[p]].Value = std::move(value);
        else
            Append(p, key, probe, std::move(value));
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
    }

    // Appends a new key with one search; false, and nothing changed, when the key is there.
    [[nodiscard]] bool TryAdd(const Key& key, const Value& value) {
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
        typename TIndexedMap::Probe probe = TIndexedMap::Probes::Make(key);
        int p;
        if (this->Search(probe, p)) return false;
        Append(p, key, probe, value);
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
        return true;
    }

    void Remove(const Key& key) {
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
        int p;
        if (this->Search(TIndexedMap::Probes::Make(key), p)) this->Delete(FIndex.Items()[p], 1);
        ORVEL_ASSERT(Invariant(), Traits::kUnit, __LINE__);
    }

    // Read-only view of Index (positions in key order), for walking items by key.
    const TIntList& Index() const noexcept { return FIndex; }

protected:
    // The search runs through Index: its entries point to the items.
    int ItemOfSearch(int position) const override { return FIndex.Items()[position]; }

    void DoSetCapacity(int n) override {
        TMapContainer<Traits>::DoSetCapacity(n);
        FIndex.DoSetCapacity(n);
    }

    void DeleteItems(int position, int n) override {
        if (n <= 0 || position < 0 || position >= this->FCount) return;
        n = std::min(n, this->FCount - position);
        TMapContainer<Traits>::DeleteItems(position, n);
        if (this->FCount == 0) {
            FIndex.DeleteItems(0, FIndex.Count());
            return;
        }
        int* e = FIndex.Items();
        for (int i = FIndex.Count() - 1; i >= 0; --i) {
            if (e[i] >= position + n)
                e[i] -= n;
            else if (e[i] >= position)
                FIndex.DeleteItems(i, 1);
        }
    }

private:
    // A new item at the end, entered at position p of Index.
    void Append(int p, const Key& key, typename TIndexedMap::Probe& probe, Value value) {
        int position = this->FCount;
        this->InsertSpace(position, 1);
        Item& item = this->Items()[position];
        TIndexedMap::Probes::Store(item, key, probe);
        item.Value = std::move(value);
        FIndex.Insert(p, position);
    }

    TIntList FIndex;
};
