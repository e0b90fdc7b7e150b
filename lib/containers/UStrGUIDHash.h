// TStrGUIDHash: class path to CLSID; case-insensitive.
#pragma once

#include "UContainerKinds.h"

using TStrGUIDHashItem = TKeyValueItem<std::string, GUID>;

struct TStrGUIDHashContainerTraits {
    using Key = std::string;
    using Value = GUID;
    using Item = TStrGUIDHashItem;
    static constexpr const char* kUnit = "UStrGUIDHash.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareStrText(a, b); }
};
using TStrGUIDHashContainer = TSortedMap<TStrGUIDHashContainerTraits>;
using TStrGUIDHashContainerInitialItemHolder = TStrGUIDHashContainer::InitialItemHolder;

class TStrGUIDHash : public TStrGUIDHashContainer {};
