// TStrHandleHashList: component file to its loaded module, in load order; case-sensitive.
#pragma once

#include "UContainerKinds.h"

using TStrHandleHashItem = TKeyValueItem<std::string, HMODULE>;

struct TStrHandleHashContainerTraits {
    using Key = std::string;
    using Value = HMODULE;
    using Item = TStrHandleHashItem;
    static constexpr const char* kUnit = "UStrHandleHash.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareStrOrdinal(a, b); }
};
using TStrHandleHashContainer = TIndexedMap<TStrHandleHashContainerTraits>;
using TStrHandleHashContainerInitialItemHolder = TStrHandleHashContainer::InitialItemHolder;

class TStrHandleHashList : public TStrHandleHashContainer {};
