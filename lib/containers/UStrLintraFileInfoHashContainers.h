// TStrLintraFileInfoHashList: the factory's file table, full path to the file's record,
// in registry order; case-insensitive. The record is held with owned strings
// (TLintraFileRecord); the BSTR form TLintraFileInfo exists only at the interface.
#pragma once

#include "LintraLib_TLB_PREPARED.h"
#include "UContainerKinds.h"

using TStrLintraFileInfoHashItem = TKeyValueItem<std::string, TLintraFileRecord>;

struct TStrLintraFileInfoHashContainerTraits {
    using Key = std::string;
    using Value = TLintraFileRecord;
    using Item = TStrLintraFileInfoHashItem;
    static constexpr const char* kUnit = "UStrLintraFileInfoHashContainers.cpp";
    static int Compare(const Key& a, const Key& b) { return CompareStrText(a, b); }
};
using TStrLintraFileInfoHashContainer = TIndexedMap<TStrLintraFileInfoHashContainerTraits>;
using TStrLintraFileInfoHashContainerInitialItemHolder = TStrLintraFileInfoHashContainer::InitialItemHolder;

class TStrLintraFileInfoHashList : public TStrLintraFileInfoHashContainer {};
