// String lists: TStrList (insertion order), TStrSortedList (sorted, duplicates kept),
// TStrSet (sorted, each string once). Ordinal, case-sensitive comparison.
#pragma once

#include "UContainerKinds.h"

struct TStrSimpleContainerTraits {
    using Item = std::string;
    static constexpr const char* kUnit = kBasicContUnit;
    static int Compare(const std::string& a, const std::string& b) { return CompareStrOrdinal(a, b); }
};
using TStrSimpleContainer = TListContainer<TStrSimpleContainerTraits>;
using TStrSimpleContainerInitialItemHolder = TStrSimpleContainer::InitialItemHolder;

class TStrList : public TStrSimpleContainer {};
class TStrSortedList : public TSortedListOf<TStrList> {};
class TStrSet : public TSetOf<TStrSortedList> {};
