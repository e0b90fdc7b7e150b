// TGUIDStrHashList: CLSID to the component file declaring it; GUIDs compare byte-wise.
#pragma once

#include "UContainerKinds.h"

#include <cstring>

// The 16 bytes in memory order as unsigned bytes.
inline int CompareGUIDs(const GUID& a, const GUID& b) noexcept {
    int r = std::memcmp(&a, &b, sizeof(GUID));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

using TGUIDStrHashItem = TKeyValueItem<GUID, std::string>;

struct TGUIDStrHashContainerTraits {
    using Key = GUID;
    using Value = std::string;
    using Item = TGUIDStrHashItem;
    static constexpr const char* kUnit = "UGUIDStrHash.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareGUIDs(a, b); }
};
using TGUIDStrHashContainer = TIndexedMap<TGUIDStrHashContainerTraits>;
using TGUIDStrHashContainerInitialItemHolder = TGUIDStrHashContainer::InitialItemHolder;

class TGUIDStrHashList : public TGUIDStrHashContainer {};
