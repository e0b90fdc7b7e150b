// What the registry says about one component file: its "file" element read once. The
// element's text gives the path, read from the element itself; its attributes (its own
// "base-path" among them) are taken in one walk of the attribute collection, as written. Each text is trimmed and its ini variables expanded when it is
// first asked for, and a Boolean converted then, with the texts and errors of the value
// getters: so a registry with two bad attributes fails on the one initialisation asks
// for first, as when each was read by its own query.
#pragma once

#include "MSXML2_TLB_PREPARED.h"

#include <string>

class TRegistryFile {
public:
    // Reads the element's text as a path, expanded against the element's base path (the
    // errors of GetNodePath), and the texts of its attributes.
    explicit TRegistryFile(IXMLDOMNode* element);
    // The same for an element of a list of siblings: bases resolves the base paths of
    // its parent's children, the parent's once for all of them.
    TRegistryFile(IXMLDOMNode* element, TChildBasePaths& bases);

    IXMLDOMNode* Element() const { return FElement.Get(); }
    const std::string& FileSpec() const { return FFileSpec; }  // full path of the file
    const std::string& BasePath() const { return FBasePath; }  // the element's base path

    // The texts ("" when absent or blank).
    const std::string& Alias() const { return Text(kAlias); }
    const std::string& Version() const { return Text(kVer); }
    const std::string& FileCRCText() const { return Text(kFileCrc); }    // as given, not converted
    const std::string& FileSizeText() const { return Text(kFileSize); }  // as given, not converted

    // The Booleans, with their defaults.
    bool NoCheckDist() const { return Bool(kNoCheckDist, false); }
    bool CacheXml() const { return Bool(kCacheXml, false); }
    bool ReanimateFromDist() const { return Bool(kReanimateFromDist, true); }
    bool HasTlb() const;  // default: the file's extension is ".dll"

    // "@alias", or when it is blank the path relative to the base path (a path on another
    // drive stays full) without a ".dll" extension.
    std::string AliasOrDerived() const;

private:
    enum TAttr { kAlias, kVer, kNoCheckDist, kCacheXml, kFileCrc, kFileSize, kReanimateFromDist, kHasTlb, kAttrCount };
    struct TSlot {
        std::string Raw;            // trimmed, not expanded; "" when absent or blank
        mutable std::string Value;  // Raw expanded, once Expanded
        mutable bool Expanded = false;
    };

    void Read(TChildBasePaths& bases);
    const std::string& Text(TAttr attr) const;
    bool Bool(TAttr attr, bool def) const;

    TXMLNode FElement;
    std::string FFileSpec;
    std::string FBasePath;
    TSlot FSlots[kAttrCount];
};

// A registry's "file" child elements in document order, each read as a record with the
// base paths of the registry's children resolved once for all of them: no walk up the
// ancestors per file. The factory's initialisation and the tools that check a registry
// read it so.
class TRegistryFileList {
public:
    TRegistryFileList() = default;
    // Count() is 0 when the registry has no "file" element.
    explicit TRegistryFileList(IXMLDOMNode* registry);

    long Count() const { return FCount; }
    TXMLNode Element(long i) const;  // 0 <= i < Count()
    // The record of an element of this list (the errors of TRegistryFile).
    TRegistryFile Read(IXMLDOMNode* element) { return TRegistryFile(element, FBases); }

private:
    TXMLNodeList FFiles;
    long FCount = 0;
    TChildBasePaths FBases;
};

// True when the name has the extension ".dll" in any letter case.
bool HasDllExt(const std::string& fileName);

// The file against the size and CRC its record gives: NotGiven when the record lacks one
// of them (the file is not read), Missing when there is no file. The texts are converted
// by the platform's integer parser, which raises for a text that is not an integer; the
// size's text only when the CRC matches.
enum class TFigures { NotGiven, Match, Differ, Missing };
[[nodiscard]] TFigures CompareFigures(const TRegistryFile& file);
// True when the file has the size and CRC its record gives, or when the record gives no
// CRC or no size.
[[nodiscard]] bool FileMatchesCRCAndSize(const TRegistryFile& file);

// The registry's "check-figures" child element: true for "all" ("@file-size" and
// "@file-crc" compared for every file that has both), false for "cache-xml" or none
// (for "@cache-xml" files alone). Any other value raises ELintraError.
bool RegistryChecksAllFigures(IXMLDOMNode* registry);
