// XSL transformation of configuration nodes: the stylesheet (free-threaded document,
// XSL template 3.0), a processor per transformation with the application's helper
// object when the stylesheet asks for it, output through an in-memory COM stream.
// Nothing is cached: every transformation parses its stylesheet anew.
#include "MSXML2_TLB_PREPARED.h"

#include "UComUtils.h"
#include "ULintraAccess.h"
#include "UStrCore.h"
#include "UXslIncludes.h"
#include "XSLHelperLib_h.h"

#include <objbase.h>

#include <cstring>

namespace {

const char kUnit[] = "MSXML2_TLB_PREPARED.cpp";
const char kHelperUnit[] = "libXSLHelper_TLB_Prepared.cpp";

const char kHelperDeclaration[] = "xmlns:HelpObj=\"urn:help-object\"";
const wchar_t kHelperNamespace[] = L"urn:help-object";
const wchar_t kHelperDefinition[] = L"<obj class=\"XSLHelper.XSLHelper\"/>";

// A VARIANT holding a new reference to an object, for the processor's properties.
void PutUnknown(Variant& v, IUnknown* unk) {
    VARIANT* p = v.Put();
    p->vt = VT_UNKNOWN;
    p->punkVal = unk;
    if (unk) unk->AddRef();
}

// Everything the stream received, as 8-bit text.
std::string StreamBytes(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    OleCheck(stream->Seek(zero, STREAM_SEEK_END, &end));
    OleCheck(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    if (!bytes.empty()) OleCheck(stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read));
    bytes.resize(read);
    return bytes;
}

// The processor's bytes as ANSI text. Output marked as Unicode by a byte-order mark
// (what the processor writes to a stream when the stylesheet names no encoding) is
// converted; read byte for byte it would be no text at all.
std::string OutputText(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        if (!wide.empty()) std::memcpy(&wide[0], bytes.data() + 2, wide.size() * sizeof(wchar_t));
        return WideToAnsi(wide);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return WideToAnsi(Utf8ToWide(bytes.substr(3)));
    return bytes;
}

const wchar_t kXslNamespace[] = L"http://www.w3.org/1999/XSL/Transform";

// True when the element carries an xml:base attribute.
bool HasXmlBase(IXMLDOMElement* element) {
    ComRef<IXMLDOMAttribute> attr;
    BStr name(L"xml:base");
    return element->getAttributeNode(name.Get(), attr.Put()) == S_OK && attr;
}

// Whether the document's type declaration names an external subset, read from the
// document's own text (XslDeclaresExternalSubset).
bool HasExternalSubset(IXMLDOMDocument* doc) {
    ComRef<IXMLDOMDocumentType> type;
    if (doc->get_doctype(type.Put()) != S_OK || !type) return false;
    BStr xml;
    OleCheck(doc->get_xml(xml.Put()));
    return XslDeclaresExternalSubset(WideToUtf8(xml.Str()));
}

// The "href" of every xsl:include and xsl:import of the stylesheet document (top-level
// elements, the only place the processor takes them from), as UTF-8 URI text, with
// whether an xml:base on it or on the stylesheet element could bear on it. shown: the
// stylesheet's path for messages ("" for the one compiled from text). An entity
// reference among those elements is refused: the DOM keeps it as a node of its own,
// while the processor reads the entity's text in its place, includes and all (a cycle
// through one took the process's stack), and so is an external document type in a
// stylesheet that includes or imports (HasExternalSubset).
std::vector<TXslReference> StyleReferences(IXMLDOMNode* sheet, const std::string& shown) {
    const std::string where = shown.empty() ? std::string() : ": " + WideToAnsi(Utf8ToWide(shown));
    std::vector<TXslReference> hrefs;
    ComRef<IXMLDOMDocument> doc;
    if (FAILED(sheet->QueryInterface(__uuidof(IXMLDOMDocument), doc.PutVoid())) || !doc) return hrefs;
    ComRef<IXMLDOMElement> root;
    if (doc->get_documentElement(root.Put()) != S_OK || !root) return hrefs;
    const bool rootBase = HasXmlBase(root.Get());
    bool references = false;  // an include or import seen
    ComRef<IXMLDOMNode> child;
    OleCheck(root->get_firstChild(child.Put()));
    while (child) {
        DOMNodeType type = NODE_INVALID;
        OleCheck(child->get_nodeType(&type));
        if (type == NODE_ENTITY_REFERENCE) {
            BStr entity;
            OleCheck(child->get_nodeName(entity.Put()));
            throw MsxmlUtilsException("Ссылка на сущность &" + WideToAnsi(entity.Str()) +
                                      "; на верхнем уровне таблицы стилей XSL не поддерживается" + where);
        }
        BStr ns, name;
        if (type == NODE_ELEMENT && SUCCEEDED(child->get_namespaceURI(ns.Put())) && ns.Str() == kXslNamespace &&
            SUCCEEDED(child->get_baseName(name.Put())) && (name.Str() == L"include" || name.Str() == L"import")) {
            if (!references && HasExternalSubset(doc.Get()))
                throw MsxmlUtilsException(
                    "Внешнее определение типа документа в таблице стилей XSL с xsl:include или xsl:import не "
                    "поддерживается" +
                    where);
            references = true;
            ComRef<IXMLDOMElement> element = child.Query<IXMLDOMElement>();
            Variant href;
            BStr attr(L"href");
            if (element && element->getAttribute(attr.Get(), href.Put()) == S_OK && href.Ref().vt == VT_BSTR)
                hrefs.push_back({WideToUtf8(std::wstring(href.Ref().bstrVal, SysStringLen(href.Ref().bstrVal))),
                                 rootBase || HasXmlBase(element.Get())});
        }
        ComRef<IXMLDOMNode> next;
        OleCheck(child->get_nextSibling(next.Put()));
        child = next;
    }
    return hrefs;
}

// The references of the stylesheet file at path (UTF-8); false when it does not load.
bool FileStyleReferences(const std::string& path, std::vector<TXslReference>& hrefs) {
    TXMLDocument doc = CreateDOMDocument(CLSID_OrvelDOMDocument);
    OleCheck(doc->put_async(VARIANT_FALSE));
    Variant src(BStr(Utf8ToWide(path)));
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(doc->load(src.Ref(), &ok)) || ok != VARIANT_TRUE) {
        SetErrorInfo(0, nullptr);
        return false;
    }
    hrefs = StyleReferences(doc.Query<IXMLDOMNode>().Get(), path);
    return true;
}

std::string ChainText(const std::vector<std::string>& chain) {
    std::string text;
    for (const std::string& path : chain) text += (text.empty() ? "" : " -> ") + WideToAnsi(Utf8ToWide(path));
    return text;
}

// Refuses a stylesheet whose includes and imports form a cycle or a chain past the
// limit, before the processor follows them until the process's stack is gone, and one
// whose reference an xml:base could turn elsewhere (the processors disagree on that, so
// the walk cannot follow what the processor will read). A
// stylesheet made from text has no URL of its own: its relative references are taken
// against the current folder, the processor's only other choice.
void CheckStylesheetIncludes(IXMLDOMNode* sheet) {
    std::vector<TXslReference> hrefs = StyleReferences(sheet, std::string());
    if (hrefs.empty()) return;
    std::wstring cwd(MAX_PATH + 1, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), &cwd[0]);
    if (n > cwd.size()) {
        cwd.assign(n, L'\0');
        n = GetCurrentDirectoryW(n, &cwd[0]);
    }
    cwd.resize(n < cwd.size() ? n : 0);
    std::string base = WideToUtf8(cwd);
    if (!base.empty() && base.back() != '\\') base += '\\';
    const TXslIncludeVerdict verdict = CheckXslIncludes(hrefs, base, &FileStyleReferences);
    if (verdict.Kind == TXslIncludeVerdict::Cycle)
        throw MsxmlUtilsException("Циклическое включение таблиц стилей XSL: " + ChainText(verdict.Chain));
    if (verdict.Kind == TXslIncludeVerdict::XmlBase)
        throw MsxmlUtilsException("xml:base в xsl:include и xsl:import не поддерживается: " + ChainText(verdict.Chain));
    if (verdict.Kind == TXslIncludeVerdict::TooDeep)
        throw MsxmlUtilsException(
            Format("Слишком глубокое включение таблиц стилей XSL (больше %d уровней): ", kXslIncludeMaxDepth) +
            ChainText(verdict.Chain));
}

}  // namespace

ComRef<IXSLTemplate> CreateXslTemplate(const std::string& xslText, bool preserveWhiteSpace) {
    ORVEL_ASSERT(!xslText.empty(), kUnit, __LINE__);
    ComRef<IXMLDOMDocument2> doc;
    OleCheck(CoCreateInstance(CLSID_OrvelFreeThreadedDOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IXMLDOMDocument2), doc.PutVoid()));
    OleCheck(doc->put_async(VARIANT_FALSE));
    OleCheck(doc->put_preserveWhiteSpace(preserveWhiteSpace ? VARIANT_TRUE : VARIANT_FALSE));
    BStr text(AnsiToWide(xslText));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->loadXML(text.Get(), &ok);
    if (FAILED(hr) || ok != VARIANT_TRUE) {
        SetErrorInfo(0, nullptr);
        throw MsxmlUtilsException(
            Format("Не удалось загрузить xml \"%s\". Возможно, он содержит ошибки.", xslText.c_str()));
    }
    ComRef<IXSLTemplate> tpl;
    OleCheck(CoCreateInstance(CLSID_OrvelXSLTemplate30, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXSLTemplate),
                              tpl.PutVoid()));
    ComRef<IXMLDOMNode> sheet = doc.Query<IXMLDOMNode>();
    CheckStylesheetIncludes(sheet.Get());
    OleCheck(tpl->putref_stylesheet(sheet.Get()));
    return tpl;
}

ComRef<IXSLProcessor> CreateXslProcessor(const std::string& xslText) {
    ORVEL_ASSERT(!xslText.empty(), kHelperUnit, __LINE__);
    ComRef<IXSLTemplate> tpl = CreateXslTemplate(xslText, false);
    ComRef<IXSLProcessor> processor;
    OleCheck(tpl->createProcessor(processor.Put()));
    if (xslText.find(kHelperDeclaration) != std::string::npos) {
        ComRef<ILintraFactory> factory = LintraFactoryIntf();
        if (!factory) throw Exception("CreateXslProcessor: the component factory is not available yet");
        BStr definition(kHelperDefinition);
        ComRef<IUnknown> object;
        OleCheck(factory->CreateObjectFromXMLStr(definition.Get(), object.Put()));
        // The application's XSL helper object, which stylesheets that declare
        // xmlns:HelpObj="urn:help-object" get under that namespace.
        ComRef<IXSLHelper> helper;
        OleCheck(object->QueryInterface(__uuidof(IXSLHelper), helper.PutVoid()));
        BStr ns(kHelperNamespace);
        OleCheck(processor->addObject(helper.Get(), ns.Get()));
    }
    return processor;
}

TXMLDocument TransformNode(IXSLProcessor* processor, IXMLDOMNode* input) {
    ORVEL_ASSERT(processor != nullptr, kHelperUnit, __LINE__);
    ORVEL_ASSERT(input != nullptr, kHelperUnit, __LINE__);
    Variant in;
    PutUnknown(in, input);
    OleCheck(processor->put_input(in.Ref()));
    // The stream owns its memory, released with the last reference.
    ComRef<IStream> stream;
    OleCheck(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()));
    Variant out;
    PutUnknown(out, stream.Get());
    OleCheck(processor->put_output(out.Ref()));
    VARIANT_BOOL done = VARIANT_FALSE;
    // A processor error fails the call with the processor's message. A processor that
    // reports its errors elsewhere leaves the output empty: that is said as such.
    OleCheck(processor->transform(&done));
    const std::string output = OutputText(StreamBytes(stream.Get()));
    if (Trim(output).empty()) throw MsxmlUtilsException("Преобразование XSL не дало результата");
    TXMLDocument result = LoadDOMDocumentFromString(output);
    OleCheck(result->put_preserveWhiteSpace(VARIANT_FALSE));
    return result;
}

TXMLDocument TransformByXslText(IXMLDOMNode* node, const std::string& xslText) {
    ComRef<IXSLProcessor> processor = CreateXslProcessor(xslText);
    return TransformNode(processor.Get(), node);
}

TXMLDocument TransformByXslFile(IXMLDOMNode* node, const std::string& alias) {
    // The stylesheet file is read anew each time, not through the document cache.
    TXMLDocument sheet = LoadDOMDocumentFromFile(FileSpecByAlias(alias));
    return TransformByXslText(node, NodeXml(sheet.Get()));
}
