// Bases of the generated containers: one contiguous array of fixed-size items with an
// additive growth rule, guarded resizing and deletion, and the binary search every keyed
// container shares. Typed containers are produced from the templates of UContainerKinds.h.
#pragma once

#include "USysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

class EContainerError : public Exception {
public:
    using Exception::Exception;
};

extern const char kBasicContUnit[];  // "UBasicCont.cpp"

class TBasicProtoContainer {
public:
    TBasicProtoContainer() = default;
    TBasicProtoContainer(const TBasicProtoContainer&) = delete;
    TBasicProtoContainer& operator=(const TBasicProtoContainer&) = delete;
    virtual ~TBasicProtoContainer() = default;

    // Size of one item in bytes.
    virtual int ItemSize() const = 0;
    // Compares key with the key of the item at position; result is also stored in result.
    virtual int CompareWithItem(const void* key, int position, int& result) const = 0;
    // Raises EContainerError with format formatted with value.
    [[noreturn]] virtual void Error(const char* format, int value) const;
    virtual bool Invariant() const;

    int Count() const noexcept { return FCount; }
    bool IsEmpty() const noexcept { return FCount == 0; }
    int Low() const noexcept { return 0; }
    int High() const noexcept { return FCount - 1; }

protected:
    void* FItems = nullptr;  // null while the capacity is 0
    int FCount = 0;
};

class TBasicContainer : public TBasicProtoContainer {
public:
    int Capacity() const noexcept { return FCapacity; }
    // The largest capacity the item size permits.
    int MaxCapacity() const { return 0x1FFFFFFF / ItemSize(); }

    // Opens n default items at position (0 <= position <= Count), shifting later ones up.
    void InsertSpace(int position, int n);
    // Removes n items from position; an empty or out-of-range request does nothing.
    void Delete(int position, int n = 1);
    // Removes every item and frees the array.
    void Clear();
    void SetCapacity(int n);

    bool Invariant() const override;

protected:
    // Unguarded resize; an indexed map keeps its index at the same capacity.
    virtual void DoSetCapacity(int n);
    // Makes n slots from position default without releasing anything (they hold nothing).
    virtual void InitItems(int position, int n) = 0;
    // Resets n items from position to the default item, releasing what they held.
    virtual void FinalizeItems(int position, int n) = 0;
    virtual void DeleteItems(int position, int n);
    // Storage of the typed level: items move by transferring what they hold.
    virtual void ReallocItems(int newCapacity) = 0;
    virtual void MoveItems(int from, int to, int n) = 0;

    int FCapacity = 0;
};

// Capacity for a need of x items: grows in steps of 4 to 16, never by doubling.
int64_t GrowCapacity(int64_t x);

// Binary search through c's CompareWithItem. Found: true and the item's position.
// Not found: false and the insertion point (the first position whose key is greater).
bool BinarySearch(const TBasicProtoContainer* c, const void* key, int& position, const char* unitFile);

// Reads of a container that may be absent (null).
inline int ContainerCount(const TBasicProtoContainer* c) noexcept { return c ? c->Count() : 0; }
inline int ContainerCapacity(const TBasicContainer* c) noexcept { return c ? c->Capacity() : 0; }
inline bool ContainerIsEmpty(const TBasicProtoContainer* c) noexcept { return !c || c->IsEmpty(); }

// Key comparisons of the family. Ordinal: unsigned bytes, a prefix sorts first.
// Text: the user locale's comparison ignoring case; equal means the same key.
int CompareStrOrdinal(const std::string& a, const std::string& b) noexcept;
int CompareStrText(const std::string& a, const std::string& b);
// The text's sort key for that comparison: sort keys compare as bytes (CompareStrOrdinal)
// the way CompareStrText compares their texts, and are equal exactly for equal keys.
std::string TextSortKey(const std::string& text);

// The one default item of an item type with managed contents, shared by every container
// of the type; made on first use, released by its unit at module shut-down.
template <class Item>
class TInitialItemHolder {
public:
    static std::shared_ptr<const Item> Get() {
        std::shared_ptr<const Item>& s = Slot();
        if (!s) s = std::make_shared<const Item>();
        return s;
    }
    static bool Exists() noexcept { return static_cast<bool>(Slot()); }
    static void Release() noexcept { Slot().reset(); }

private:
    static std::shared_ptr<const Item>& Slot() noexcept {
        static std::shared_ptr<const Item> holder;
        return holder;
    }
};

// Shut-down of UBasicCont: releases the default item of the string lists.
void UBasicCont_Finalize();
