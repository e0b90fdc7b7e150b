// TGUIDStrHashList: CLSID to the component file declaring it; GUIDs compare byte-wise.
#pragma once

#include "UContainerKinds.h"

#include <cstring>

// The 16 bytes in memory order as unsigned bytes.
inline int CompareGUIDs(const GUID& a, const GUID& b) noexcept {
    int r = std::memcmp(&a, &b, sizeof(GUID));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

inline constexpr char kUGUIDStrHashUnit[] = "UGUIDStrHash.cpp";
using TGUIDStrHashContainerTraits = TMapTraits<GUID, std::string, CompareGUIDs, kUGUIDStrHashUnit>;
using TGUIDStrHashItem = TGUIDStrHashContainerTraits::Item;
using TGUIDStrHashContainer = TIndexedMap<TGUIDStrHashContainerTraits>;
using TGUIDStrHashContainerInitialItemHolder = TGUIDStrHashContainer::InitialItemHolder;

class TGUIDStrHashList : public TGUIDStrHashContainer {};
