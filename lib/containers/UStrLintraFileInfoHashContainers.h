// TStrLintraFileInfoHashList: the factory's file table, full path to the file's record,
// in registry order; case-insensitive. The record is held with owned strings
// (TLintraFileRecord); the BSTR form TLintraFileInfo exists only at the interface.
#pragma once

#include "UContainerKinds.h"

#include <string>

// The record of a registered file with owned strings.
struct TLintraFileRecord {
    bool CacheXml = false;
    std::string FileSpec;
    std::string Alias;
    std::string Version;
};

inline constexpr char kUStrLintraFileInfoHashContainersUnit[] = "UStrLintraFileInfoHashContainers.cpp";
using TStrLintraFileInfoHashContainerTraits = TTextMapTraits<TLintraFileRecord, kUStrLintraFileInfoHashContainersUnit>;
using TStrLintraFileInfoHashItem = TStrLintraFileInfoHashContainerTraits::Item;
using TStrLintraFileInfoHashContainer = TIndexedMap<TStrLintraFileInfoHashContainerTraits>;
using TStrLintraFileInfoHashContainerInitialItemHolder = TStrLintraFileInfoHashContainer::InitialItemHolder;

class TStrLintraFileInfoHashList : public TStrLintraFileInfoHashContainer {};
