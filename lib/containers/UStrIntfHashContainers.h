// TStrIntfHash: named interfaces, one reference held per item; case-insensitive.
#pragma once

#include "UContainerKinds.h"

using TStrIntfHashItem = TKeyValueItem<std::string, ComRef<IUnknown>>;

struct TStrIntfHashContainerTraits {
    using Key = std::string;
    using Value = ComRef<IUnknown>;
    using Item = TStrIntfHashItem;
    static constexpr const char* kUnit = "UStrIntfHashContainers.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareStrText(a, b); }
};
using TStrIntfHashContainer = TSortedMap<TStrIntfHashContainerTraits>;
using TStrIntfHashContainerInitialItemHolder = TStrIntfHashContainer::InitialItemHolder;

class TStrIntfHash : public TStrIntfHashContainer {};
