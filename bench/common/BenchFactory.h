// The factory's start-up over the registry of an application folder's "app.xml", as the
// benchmarks measure it: a new factory initialised from the registry element.
#pragma once

#include "ULintra.h"

#include <string>

inline TXMLNode BenchRegistryOf(const std::string& dir) {
    TXMLDocument doc = LoadDOMDocumentFromFile(dir + "app.xml");
    return GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
}

// The number of files the start-up registered.
inline long BenchStartFactory(const std::string& dir) {
    TXMLNode registry = BenchRegistryOf(dir);
    ComRef<ILintraFactory> factory = TLintraFactory::Create();
    ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
    OleCheck(definable->InitFromXML(registry.Get()));
    long count = 0;
    OleCheck(factory->GetFileCount(&count));
    return count;
}
