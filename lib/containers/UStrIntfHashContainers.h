// TStrIntfHash: named interfaces, one reference held per item; case-insensitive.
#pragma once

#include "UContainerKinds.h"

// Binary-searches interface references by the sort keys of their names.
inline constexpr char kUStrIntfHashContainersUnit[] = "UStrIntfHashContainers.cpp";
using TStrIntfHashContainerTraits = TTextMapTraits<ComRef<IUnknown>, kUStrIntfHashContainersUnit>;
using TStrIntfHashItem = TStrIntfHashContainerTraits::Item;
using TStrIntfHashContainer = TSortedMap<TStrIntfHashContainerTraits>;
using TStrIntfHashContainerInitialItemHolder = TStrIntfHashContainer::InitialItemHolder;

// TryGetValue empties the caller's reference before searching, so a missing name leaves it null;
// Put on a stored name replaces the reference.
class TStrIntfHash : public TStrIntfHashContainer {};
