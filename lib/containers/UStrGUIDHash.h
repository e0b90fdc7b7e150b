// TStrGUIDHash: class path to CLSID; case-insensitive.
#pragma once

#include "UContainerKinds.h"

// Keeps the items themselves ordered by sort key, so a new path shifts those after it.
inline constexpr char kUStrGUIDHashUnit[] = "UStrGUIDHash.cpp";
using TStrGUIDHashContainerTraits = TTextMapTraits<GUID, kUStrGUIDHashUnit>;
using TStrGUIDHashItem = TStrGUIDHashContainerTraits::Item;
using TStrGUIDHashContainer = TSortedMap<TStrGUIDHashContainerTraits>;
using TStrGUIDHashContainerInitialItemHolder = TStrGUIDHashContainer::InitialItemHolder;

// When the path is absent, TryGetValue returns false and leaves the caller's GUID as it was.
class TStrGUIDHash : public TStrGUIDHashContainer {};
