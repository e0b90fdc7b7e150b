// TNoCaseStrStrHashList: alias to file path, in insertion order; case-insensitive.
#pragma once

#include "UContainerKinds.h"

using TNoCaseStrStrHashItem = TKeyValueItem<std::string, std::string>;

struct TNoCaseStrStrHashContainerTraits {
    using Key = std::string;
    using Value = std::string;
    using Item = TNoCaseStrStrHashItem;
    static constexpr const char* kUnit = "UNoCaseStrStrHashContainers.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareStrText(a, b); }
};
using TNoCaseStrStrHashContainer = TIndexedMap<TNoCaseStrStrHashContainerTraits>;
using TNoCaseStrStrHashContainerInitialItemHolder = TNoCaseStrStrHashContainer::InitialItemHolder;

class TNoCaseStrStrHashList : public TNoCaseStrStrHashContainer {};
