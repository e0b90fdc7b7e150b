#include "URegistryFile.h"
#include "ULintraError.h"

#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStrUtils.h"

#include <cwchar>

#include <windows.h>

namespace {

// In the order of TRegistryFile's TAttr.
const wchar_t* const kAttrNames[] = {L"alias",    L"ver",       L"no-check-dist",       L"cache-xml",
                                     L"file-crc", L"file-size", L"reanimate-from-dist", L"has-tlb"};

}  // namespace

bool HasDllExt(const std::string& fileName) { return SameTextAscii(ExtractFileExt(fileName), ".dll"); }

namespace {

// The base paths of the element's siblings, for an element read alone.
TChildBasePaths BasePathsOfSiblings(IXMLDOMNode* element) {
    TXMLNode parent;
    OleCheck(element->get_parentNode(parent.Put()));
    return TChildBasePaths(parent.Get());
}

}  // namespace

TRegistryFile::TRegistryFile(IXMLDOMNode* element) : FElement(element) {
    TChildBasePaths bases = BasePathsOfSiblings(element);
    Read(bases);
}

TRegistryFile::TRegistryFile(IXMLDOMNode* element, TChildBasePaths& bases) : FElement(element) { Read(bases); }

void TRegistryFile::Read(TChildBasePaths& bases) {
    IXMLDOMNode* const element = FElement.Get();
    std::string basePath;  // the element's own, raw
    // By the qualified name: "x:ver" is not "ver", as for the query "@ver".
    ForEachAttribute(element, [&](const wchar_t* name, IXMLDOMNode* attr) {
        if (std::wcscmp(name, L"base-path") == 0) {
            static_cast<void>(ReadFoundNodeValue(attr, basePath));  // blank reads as ""
            return;
        }
        for (int a = 0; a < kAttrCount; ++a) {
            if (std::wcscmp(name, kAttrNames[a]) != 0) continue;
            static_cast<void>(ReadFoundNodeValue(attr, FSlots[a].Raw));  // blank reads as ""
            break;
        }
    });
    FBasePath = bases.Of(element, basePath);
    // The element's own text, as the query "." selects it.
    std::string text;
    if (ReadFoundNodeValue(element, text)) text = SubstNodeValue(std::move(text), FBasePath);
    if (!text.empty()) FFileSpec = bases.Expand(text, FBasePath);
}

TRegistryFileList::TRegistryFileList(IXMLDOMNode* registry) {
    if (!FindNodes(registry, "file", &FFiles)) return;
    OleCheck(FFiles->get_length(&FCount));
    FBases = TChildBasePaths(registry);  // "file" selects the registry's children
}

TXMLNode TRegistryFileList::Element(long i) const {
    TXMLNode element;
    OleCheck(FFiles->get_item(i, element.Put()));
    return element;
}

const std::string& TRegistryFile::Text(TAttr attr) const {
    const TSlot& slot = FSlots[attr];
    if (!slot.Expanded) {
        // The attribute's base path is its element's, which the path has taken already.
        slot.Value = SubstNodeValue(slot.Raw, FBasePath);
        // Set only after the expansion succeeds: if it throws, the slot stays unexpanded and the
        // next request raises again.
        slot.Expanded = true;
    }
    return slot.Value;
}

bool TRegistryFile::Bool(TAttr attr, bool def) const {
    const std::string& value = Text(attr);
    return value.empty() ? def : NodeValueToBool(FElement.Get(), value, def);
}

bool TRegistryFile::HasTlb() const { return Bool(kHasTlb, HasDllExt(FFileSpec)); }

std::string TRegistryFile::AliasOrDerived() const {
    if (!Alias().empty()) return Alias();
    std::string alias;
    if (!RelativePathFrom(FBasePath, FFileSpec, alias)) alias = FFileSpec;
    // The extension's length includes its dot, so "sub\a.dll" loses four characters and becomes
    // "sub\a".
    if (HasDllExt(alias)) alias.erase(alias.size() - ExtractFileExt(alias).size());
    return alias;
}

TFigures CompareFigures(const TRegistryFile& file) {
    const std::string& crcText = file.FileCRCText();
    const std::string& sizeText = file.FileSizeText();
    if (crcText.empty() || sizeText.empty()) return TFigures::NotGiven;
    auto compare = [&](uint32_t crc, int64_t size) {
        return crc == static_cast<uint32_t>(StrToInt(crcText)) && size == StrToInt(sizeText) ? TFigures::Match
                                                                                             : TFigures::Differ;
    };
    // One open for the size and the CRC: under Wine an open of a path costs as much as
    // reading a good part of a megabyte.
    TFileHandle h(CreateFileA(file.FileSpec().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (h && GetFileSizeEx(h.Get(), &size)) return compare(OpenFileCRC32(h.Get(), size.QuadPart), size.QuadPart);
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return TFigures::Missing;
    // A file that is there but cannot be opened so: read by name, with the errors of
    // those readers.
    h.Reset();
    const uint32_t crc = FileCRC32(file.FileSpec());
    return compare(crc, GetFileSize(file.FileSpec()));
}

bool FileMatchesCRCAndSize(const TRegistryFile& file) {
    const TFigures figures = CompareFigures(file);
    return figures == TFigures::NotGiven || figures == TFigures::Match;
}

bool RegistryChecksAllFigures(IXMLDOMNode* registry) {
    const std::string figures = GetNodeValueDef(registry, "check-figures", "cache-xml");
    if (figures != "all" && figures != "cache-xml")
        throw ELintraError(
            Format("TLintraFactory.Init: check-figures '%s' in Lintra registry is neither 'all' nor 'cache-xml'",
                   figures.c_str()));
    return figures == "all";
}
