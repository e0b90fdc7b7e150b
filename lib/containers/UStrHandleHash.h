// TStrHandleHashList: component file to its loaded module, in load order; case-sensitive.
#pragma once

#include "UContainerKinds.h"

inline constexpr char kUStrHandleHashUnit[] = "UStrHandleHash.cpp";
using TStrHandleHashContainerTraits = TMapTraits<std::string, HMODULE, CompareStrOrdinal, kUStrHandleHashUnit>;
using TStrHandleHashItem = TStrHandleHashContainerTraits::Item;
using TStrHandleHashContainer = TIndexedMap<TStrHandleHashContainerTraits>;
using TStrHandleHashContainerInitialItemHolder = TStrHandleHashContainer::InitialItemHolder;

class TStrHandleHashList : public TStrHandleHashContainer {};
