// TStrLintraFileInfoHashList: the factory's file table, full path to the file's record,
// in registry order; case-insensitive. The record is held with owned strings
// (TLintraFileRecord); the BSTR form TLintraFileInfo exists only at the interface.
#pragma once

#include "LintraLib_TLB_PREPARED.h"
#include "UContainerKinds.h"

inline constexpr char kUStrLintraFileInfoHashContainersUnit[] = "UStrLintraFileInfoHashContainers.cpp";
using TStrLintraFileInfoHashContainerTraits =
    TMapTraits<std::string, TLintraFileRecord, CompareStrText, kUStrLintraFileInfoHashContainersUnit>;
using TStrLintraFileInfoHashItem = TStrLintraFileInfoHashContainerTraits::Item;
using TStrLintraFileInfoHashContainer = TIndexedMap<TStrLintraFileInfoHashContainerTraits>;
using TStrLintraFileInfoHashContainerInitialItemHolder = TStrLintraFileInfoHashContainer::InitialItemHolder;

class TStrLintraFileInfoHashList : public TStrLintraFileInfoHashContainer {};
