// TNoCaseStrStrHashList: alias to file path, in insertion order; case-insensitive.
#pragma once

#include "UContainerKinds.h"

// Lookups binary-search an index of positions ordered by the aliases' sort keys, so the items need
// no reordering.
inline constexpr char kUNoCaseStrStrHashContainersUnit[] = "UNoCaseStrStrHashContainers.cpp";
using TNoCaseStrStrHashContainerTraits = TTextMapTraits<std::string, kUNoCaseStrStrHashContainersUnit>;
using TNoCaseStrStrHashItem = TNoCaseStrStrHashContainerTraits::Item;
using TNoCaseStrStrHashContainer = TIndexedMap<TNoCaseStrStrHashContainerTraits>;
using TNoCaseStrStrHashContainerInitialItemHolder = TNoCaseStrStrHashContainer::InitialItemHolder;

// Put on a stored alias replaces the path but keeps the key's first spelling; TryAdd changes
// neither.
class TNoCaseStrStrHashList : public TNoCaseStrStrHashContainer {};
