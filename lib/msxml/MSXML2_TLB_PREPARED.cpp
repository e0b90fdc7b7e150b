#include "MSXML2_TLB_PREPARED.h"

#include "UComUtils.h"
#include "UFileUtils.h"
#include "USettings.h"
#include "UStrUtils.h"
#include "UVars.h"

#include <windows.h>

namespace {
const char kUnit[] = "MSXML2_TLB_PREPARED.cpp";

// Context text of configuration errors: a line break and the XML of the node.
std::string WithContext(const std::string& head, IXMLDOMNode* node) { return head + "\r\n" + NodeXml(node); }

// The union member bstrVal has meaning only when vt is VT_BSTR. Other types give an empty string,
// so a comparison with an expected text simply fails.
std::string VariantText(const VARIANT& v) {
    if (v.vt == VT_BSTR) return BstrToAnsi(v.bstrVal);
    return std::string();
}

}  // namespace

const CLSID CLSID_OrvelDOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
const CLSID CLSID_OrvelFreeThreadedDOMDocument30 = {
    0xF5078F33, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const CLSID CLSID_OrvelXSLTemplate30 = {0xF5078F36, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};

std::string NodeXml(IXMLDOMNode* node) {
    if (!node) return std::string();
    BStr xml;
    OleCheck(node->get_xml(xml.Put()));
    return BstrToAnsi(xml.Get());
}

std::string NodeText(IXMLDOMNode* node) {
    if (!node) return std::string();
    BStr text;
    OleCheck(node->get_text(text.Put()));
    return BstrToAnsi(text.Get());
}

namespace {

// A new document from create, with the settings every document of the system has; the
// component-missing message when it cannot be made.
template <class Create>
TXMLDocument MakeDOMDocument(Create&& create) {
    try {
        TXMLDocument doc;
        create(doc);
        OleCheck(doc->put_preserveWhiteSpace(VARIANT_TRUE));
        // Every query of the system is XPath 1.0; the component's older default
        // language differs (and on some DOMs fails badly on invalid queries).
        ComRef<IXMLDOMDocument2> doc2 = doc.Query<IXMLDOMDocument2>();
        if (doc2) {
            BStr name(L"SelectionLanguage");
            Variant v(BStr(L"XPath"));
            OleCheck(doc2->setProperty(name.Get(), v.Ref()));
        }
        return doc;
    } catch (const std::exception& e) {
        throw MsxmlUtilsException(std::string("Не удалось создать объект для работы с XML.\r\n"
                                              "Возможно, не установлена библиотека msxml3.dll или выше\r\n"
                                              "Подробнее: ") +
                                  e.what() + "\r\n" + "Обратитесь в службу технической поддержки: " + SupportPhone() +
                                  ", " + SupportWeb());
    }
}

// The file to load, checked and expanded; then the load into doc.
std::string ExistingXmlFile(const std::string& fileName) {
    const std::string name = Trim(fileName);
    CheckFileExists(name, name, &RaiseAs<MsxmlUtilsException>);
    return ExpandFileNameEx(name, GetAppFileName());
}

TXMLDocument LoadIntoDocument(TXMLDocument doc, const std::string& full) {
    OleCheck(doc->put_async(VARIANT_FALSE));
    Variant src(BStr::Attach(AnsiToBstr(full)));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->load(src.Ref(), &ok);
    if (FAILED(hr) || ok != VARIANT_TRUE) throw MsxmlUtilsException(ParseErrorReport(doc.Get(), full));
    return doc;
}

}  // namespace

TXMLDocument CreateDOMDocument(REFCLSID clsid) {
    return MakeDOMDocument([&](TXMLDocument& doc) {
        OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument), doc.PutVoid()));
    });
}

TXMLDocument TDOMDocumentMaker::Create() {
    return MakeDOMDocument([&](TXMLDocument& doc) {
        if (!FClass)
            OleCheck(
                CoGetClassObject(FClsid, CLSCTX_INPROC_SERVER, nullptr, __uuidof(IClassFactory), FClass.PutVoid()));
        OleCheck(FClass->CreateInstance(nullptr, __uuidof(IXMLDOMDocument), doc.PutVoid()));
    });
}

std::string ParseErrorReport(IXMLDOMDocument* doc, const std::string& fileName) {
    ComRef<IXMLDOMParseError> err;
    if (!doc || FAILED(doc->get_parseError(err.Put())) || !err) return "возможно, он содержит ошибки.";
    long code = 0, line = 0, linepos = 0, filepos = 0;
    BStr url, reason, srcText;
    err->get_errorCode(&code);
    err->get_url(url.Put());
    err->get_reason(reason.Put());
    err->get_srcText(srcText.Put());
    err->get_line(&line);
    err->get_linepos(&linepos);
    err->get_filepos(&filepos);
    // Some DOMs leave the url empty: the file being loaded still tells where to look.
    std::string where = BstrToAnsi(url.Get());
    if (where.empty()) where = fileName;
    return Format("errorCode: %ld\r\nurl: %s\r\nreason: %s\r\nsrcText: %s\r\nline: %ld\r\nlinepos: %ld\r\nfilepos: %ld",
                  code, where.c_str(), BstrToAnsi(reason.Get()).c_str(), BstrToAnsi(srcText.Get()).c_str(), line,
                  linepos, filepos);
}

TXMLDocument LoadDOMDocumentFromString(const std::string& xml) {
    TXMLDocument doc = CreateDOMDocument(CLSID_OrvelDOMDocument);
    OleCheck(doc->put_async(VARIANT_FALSE));
    // An empty string is no error: the caller gets a document without a root element. Only a
    // string of length zero stops here; blank text goes on to the parser.
    if (xml.empty()) return doc;
    // XML allows a declaration only at the very start of the text, and the comparison below looks
    // for it at offset 0, so leading blanks must go first.
    std::string text = Trim(xml);
    // The text is already decoded: an 8-bit encoding named in the declaration would
    // make the parser decode it again, so the declaration goes.
    if (text.compare(0, 5, "<?xml") == 0) {
        // The end mark is two characters long, hence end + 2: <?xml version="1.0"?><a/> has it at
        // offset 19, 21 characters are erased and <a/> remains. A declaration that is never closed
        // is left for the parser to report.
        size_t end = text.find("?>");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    BStr wide(AnsiToWide(text));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->loadXML(wide.Get(), &ok);
    // Malformed XML makes loadXML return S_FALSE, which FAILED does not catch, so the flag has to
    // be tested too.
    if (FAILED(hr) || ok != VARIANT_TRUE) throw MsxmlUtilsException(ParseErrorReport(doc.Get()));
    return doc;
}

TXMLDocument LoadDOMDocumentFromFile(const std::string& fileName) {
    const std::string full = ExistingXmlFile(fileName);
    return LoadIntoDocument(CreateDOMDocument(CLSID_OrvelDOMDocument), full);
}

TXMLDocument LoadDOMDocumentFromFile(const std::string& fileName, TDOMDocumentMaker& maker) {
    const std::string full = ExistingXmlFile(fileName);
    return LoadIntoDocument(maker.Create(), full);
}

namespace {

// "@name" with a plain name (no prefix, no predicate): the attribute of that name. Not
// "xmlns": a namespace declaration is an attribute to the DOM but none to XPath.
bool IsPlainAttributeQuery(const std::string& query) {
    // The length test refuses a lone "@". "@base-path" qualifies, while "@x:ver", "@*" and "@1a"
    // are left to the XPath engine.
    if (query.size() < 2 || query[0] != '@' || query == "@xmlns") return false;
    for (size_t i = 1; i < query.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(query[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // Digits, "-" and "." may not begin an XML name, so they are accepted only from the second
        // character of the name (i > 1). Letters outside ASCII also send the query to the engine.
        if (!letter && !(i > 1 && ((c >= '0' && c <= '9') || c == '-' || c == '.'))) return false;
    }
    return true;
}

// The two queries the configuration reads most, "." and "@name" on an element, answered
// without the XPath engine (the same node as selectSingleNode gives). False: not one of
// them, the engine decides.
bool FindSimpleNode(IXMLDOMNode* node, const std::string& query, TXMLNode& result) {
    if (query == ".") {
        result = TXMLNode(node);
        return true;
    }
    if (!IsPlainAttributeQuery(query)) return false;
    ComRef<IXMLDOMElement> element;
    // Only elements are answered here; for a document, an attribute or a text node the engine
    // decides.
    if (FAILED(node->QueryInterface(__uuidof(IXMLDOMElement), element.PutVoid())) || !element) return false;
    BStr name(AnsiToWide(query.substr(1)));
    ComRef<IXMLDOMAttribute> attr;
    // True with an empty result means "answered: nothing there". Returning false would make
    // FindNode run the engine for the same miss.
    if (element->getAttributeNode(name.Get(), attr.Put()) != S_OK || !attr) return true;  // no such attribute
    result = attr.Query<IXMLDOMNode>();
    return true;
}

}  // namespace

// Null node, empty query, no match and invalid query all come back as false. Callers that must
// tell a wrong query from a missing node cannot do so here; FindNodes does raise on a failed
// query.
bool FindNode(IXMLDOMNode* node, const std::string& query, TXMLNode* found) {
    // Clearing first means a miss never leaves an earlier node behind. It also releases what found
    // held, so found must not be the only reference that keeps node alive.
    if (found) found->Reset();
    if (!node || query.empty()) return false;
    TXMLNode result;
    if (FindSimpleNode(node, query, result)) {
        if (!result) return false;
        if (found) *found = std::move(result);
        return true;
    }
    BStr q(AnsiToWide(query));
    HRESULT hr = node->selectSingleNode(q.Get(), result.Put());
    // No match is S_FALSE, a success code, so the test is against S_OK and not with FAILED.
    if (hr != S_OK || !result) {
        // An invalid query leaves error information behind; it is no error here.
        if (FAILED(hr)) SetErrorInfo(0, nullptr);
        return false;
    }
    if (found) *found = std::move(result);
    return true;
}

bool NodeExists(IXMLDOMNode* node, const std::string& query) { return FindNode(node, query, nullptr); }

TXMLNode GetNode(IXMLDOMNode* node, const std::string& query) {
    TXMLNode found;
    if (!FindNode(node, query, &found))
        throw MsxmlUtilsException(
            WithContext(Format("Узел \"%s\" не найден  в следующем контексте:", query.c_str()), node));
    return found;
}

// Unlike FindNode, a failed query raises through OleCheck. A query that matches nothing gives
// false and leaves list empty, so a true result means at least one node.
bool FindNodes(IXMLDOMNode* node, const std::string& query, TXMLNodeList* list) {
    if (list) list->Reset();
    if (!node) return false;
    TXMLNodeList result;
    BStr q(AnsiToWide(query));
    OleCheck(node->selectNodes(q.Get(), result.Put()));
    long len = 0;
    if (result) OleCheck(result->get_length(&len));
    if (len <= 0) return false;
    if (list) *list = std::move(result);
    return true;
}

void ForEachAttribute(IXMLDOMNode* node, const std::function<void(const wchar_t* name, IXMLDOMNode* attr)>& visit) {
    ComRef<IXMLDOMNamedNodeMap> attrs;
    OleCheck(node->get_attributes(attrs.Put()));
    long count = 0;
    // The count is taken once, before the walk, so visit must not add or remove attributes of this
    // node: the indexes would shift under the loop.
    if (attrs) OleCheck(attrs->get_length(&count));
    for (long i = 0; i < count; ++i) {
        TXMLNode attr;
        OleCheck(attrs->get_item(i, attr.Put()));
        BStr name;
        OleCheck(attr->get_nodeName(name.Put()));
        // Both pointers belong to this iteration. A visitor that needs the name or the attribute
        // later must copy the text or take its own reference.
        visit(name.Get() ? name.Get() : L"", attr.Get());
    }
}

bool ReadFoundNodeValue(IXMLDOMNode* found, std::string& value) {
    value.clear();
    Variant dataType;
    bool binHex = false;
    if (SUCCEEDED(found->get_dataType(dataType.Put())) && dataType.Ref().vt == VT_BSTR)
        binHex = VariantText(dataType.Ref()) == "bin.hex";
    if (binHex) {
        Variant typed;
        OleCheck(found->get_nodeTypedValue(typed.Put()));
        const VARIANT& v = typed.Ref();
        if (v.vt == (VT_ARRAY | VT_UI1) && v.parray) {
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(v.parray, 1, &lo);
            SafeArrayGetUBound(v.parray, 1, &hi);
            void* data = nullptr;
            if (hi >= lo && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
                value.assign(static_cast<const char*>(data), static_cast<size_t>(hi - lo + 1));
                SafeArrayUnaccessData(v.parray);
            }
        }
    } else {
        // Binary values are bytes: trimming them would cut leading/trailing bytes < 33.
        value = NodeText(found);
        TrimInPlace(value);
    }
    return !value.empty();
}

std::string SubstNodeValue(std::string value, const std::string& basePath) {
    if (value.find("${") == std::string::npos) return value;
    return Trim(SubstIniVars(value, basePath));
}

bool ReadNodeValue(IXMLDOMNode* node, const std::string& query, bool substitute, std::string& value) {
    value.clear();
    TXMLNode found;
    if (!FindNode(node, query, &found)) return false;
    if (!ReadFoundNodeValue(found.Get(), value)) return false;
    // The base path is worked out only when there is a variable to expand, because finding it may
    // walk all the ancestors and search the document.
    if (substitute && value.find("${") != std::string::npos) {
        value = SubstNodeValue(value, GetBasePath(node, query));
        // A value can become blank by expansion. It then counts as absent, so GetNodeValueDef
        // returns its default for it.
        return !value.empty();
    }
    return true;
}

// The default is returned exactly as given; variables in it are not expanded.
std::string GetNodeValueDef(IXMLDOMNode* node, const std::string& query, const std::string& def) {
    std::string value;
    return ReadNodeValue(node, query, true, value) ? value : def;
}

// The value is raw: ${...} stays in it, unlike in GetNodeValueDef and GetNodeBool.
// SetIniVarFromNode relies on this, since it needs the variable itself and not its present value.
std::string GetNodeValue(IXMLDOMNode* node, const std::string& query) {
    ORVEL_ASSERT(!query.empty(), kUnit, __LINE__);
    ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
    std::string value;
    if (!ReadNodeValue(node, query, false, value))
        throw MsxmlUtilsException(
            WithContext(Format("Значение \"%s\" не определено в следующем контексте:", query.c_str()), node));
    return value;
}

bool GetNodeBool(IXMLDOMNode* node, const std::string& query, bool def) {
    ORVEL_ASSERT(!query.empty(), kUnit, __LINE__);
    ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
    std::string value;
    if (!ReadNodeValue(node, query, true, value)) return def;
    return NodeValueToBool(node, value, def);
}

bool NodeValueToBool(IXMLDOMNode* node, const std::string& value, bool def) {
    try {
        return StrToBoolean(value, def);
    } catch (const Exception& e) {
        // The conversion's own message does not know where the value came from, so the XML of the
        // node is added.
        throw MsxmlUtilsException(Format("%s, xml:\r\n%s", e.Message().c_str(), NodeXml(node).c_str()));
    }
}

std::string GetNodePath(IXMLDOMNode* node, const std::string& query, const std::string& def, std::string* basePath) {
    ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
    std::string base = GetBasePath(node, query);
    // The base path is handed out before the value is read, so the caller receives it even when
    // the returned path is empty.
    if (basePath) *basePath = base;
    std::string value = GetNodeValueDef(node, query, def);
    // An empty value stays empty, so the caller can still tell that no path was given. A non-empty
    // default is expanded like a value that was read.
    if (value.empty()) return value;
    return ExpandFileNameEx(value, base);
}

namespace {
std::string RawBasePathOf(IXMLDOMNode* node) {
    std::string v;
    static_cast<void>(ReadNodeValue(node, "@base-path", false, v));  // no attribute reads as ""
    return v;
}
}  // namespace

std::string GetBasePathAttr(IXMLDOMNode* node, const std::string& query) {
    if (!node) return std::string();
    TXMLNode target;
    if (query.empty())
        target = TXMLNode(node);
    else
        static_cast<void>(FindNode(node, query, &target));  // nothing found: target stays empty
    if (target) {
        std::string v = RawBasePathOf(target.Get());
        if (!v.empty()) return v;
    }
    TXMLNode cur(node);
    while (cur) {
        std::string v = RawBasePathOf(cur.Get());
        if (!v.empty()) return v;
        TXMLNode parent;
        if (FAILED(cur->get_parentNode(parent.Put()))) break;
        cur = std::move(parent);
    }
    return std::string();
}

std::string DocumentFolder(IXMLDOMNode* node) {
    std::string fileName;
    if (GetDocumentFileName(node, fileName)) return ExtractFilePath(fileName);
    std::string docPath;
    static_cast<void>(ReadNodeValue(node, "//@doc-path", false, docPath));  // none reads as ""
    return docPath.empty() ? AddPathDelimiter(ExtractFilePath(GetAppFileName())) : docPath;
}

namespace {
// A raw base path (empty: none) against the document folder, with a trailing backslash.
std::string ResolveBasePath(const std::string& attr, const std::string& docFolder) {
    return AddPathDelimiter(attr.empty() ? docFolder : ExpandFileNameEx(attr, AddPathDelimiter(docFolder)));
}
}  // namespace

std::string GetBasePath(IXMLDOMNode* node, const std::string& query) {
    std::string attr = GetBasePathAttr(node, query);
    return ResolveBasePath(attr, DocumentFolder(node));
}

TChildBasePaths::TChildBasePaths(IXMLDOMNode* parent) : FParentAttr(GetBasePathAttr(parent, std::string())) {}

std::string TChildBasePaths::Resolve(IXMLDOMNode* child, const std::string& basePath) {
    // Every child is of the parent's document (a document's children too, whose own
    // folder the document node itself would not give).
    if (!FDocFolderKnown) {
        FDocFolder = DocumentFolder(child);
        FDocFolderKnown = true;
    }
    return ResolveBasePath(basePath, FDocFolder);
}

std::string TChildBasePaths::Expand(const std::string& name, const std::string& basePath) {
    if (!FInheritedKnown || basePath != FInherited) return ExpandFileNameEx(name, basePath);
    if (!FInheritedFolder) FInheritedFolder.emplace(basePath);
    return FInheritedFolder->Expand(name);
}

std::string TChildBasePaths::Of(IXMLDOMNode* child, const std::string& ownBasePath) {
    if (!ownBasePath.empty()) return Resolve(child, ownBasePath);
    if (!FInheritedKnown) {
        FInherited = Resolve(child, FParentAttr);
        FInheritedKnown = true;
    }
    return FInherited;
}

bool FileUrlToPath(const std::string& url, std::string& path) {
    path.clear();
    std::string p = GetUrlPath(url);
    // "/C:/dir/file.xml" -> "C:\dir\file.xml"
    if (!p.empty() && p[0] == '/') p.erase(0, 1);
    for (char& c : p)
        if (c == '/') c = '\\';
    path = p;
    return !path.empty();
}

bool GetDocumentFileName(IXMLDOMNode* node, std::string& fileName) {
    fileName.clear();
    if (!node) return false;
    ComRef<IXMLDOMDocument> owner;
    // A document node has no owner document, so false is also the answer when the document itself
    // is passed.
    if (node->get_ownerDocument(owner.Put()) != S_OK || !owner) return false;
    BStr url;
    if (FAILED(owner->get_url(url.Put()))) return false;
    std::string u = BstrToAnsi(url.Get());
    if (u.empty() || u.compare(0, 8, "file:///") != 0) return false;
    return FileUrlToPath(u, fileName);
}

// The node whose attributes an attribute call changes: the node, or a document's root element.
static TXMLNode AttributeHolder(IXMLDOMNode* node) {
    TXMLNode target(node);
    ComRef<IXMLDOMDocument> asDoc = target.Query<IXMLDOMDocument>();
    if (asDoc) {
        ComRef<IXMLDOMElement> root;
        OleCheck(asDoc->get_documentElement(root.Put()));
        // Attributes need an element to hold them, so a document must already have its root.
        ORVEL_ASSERT(root, kUnit, __LINE__);
        target = root.Query<IXMLDOMNode>();
    }
    return target;
}

void SetNodeAttribute(IXMLDOMNode* node, const std::string& name, const std::string& value) {
    ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
    TXMLNode target = AttributeHolder(node);
    ComRef<IXMLDOMDocument> owner;
    OleCheck(target->get_ownerDocument(owner.Put()));
    ORVEL_ASSERT(owner, kUnit, __LINE__);
    ComRef<IXMLDOMAttribute> attr;
    BStr wname(AnsiToWide(name));
    // The attribute is created by the target's own document, as the DOM expects of a node that is
    // to be inserted there.
    OleCheck(owner->createAttribute(wname.Get(), attr.Put()));
    ORVEL_ASSERT(attr, kUnit, __LINE__);
    BStr wvalue(AnsiToWide(value));
    // The value is set as text, not markup, so characters such as & and < need no escaping by the
    // caller.
    OleCheck(attr->put_text(wvalue.Get()));
    ComRef<IXMLDOMNamedNodeMap> attrs;
    OleCheck(target->get_attributes(attrs.Put()));
    ORVEL_ASSERT(attrs, kUnit, __LINE__);
    TXMLNode stored;
    // An attribute of the same name is replaced, so a repeated call updates the value instead of
    // adding a second one.
    OleCheck(attrs->setNamedItem(attr.Get(), stored.Put()));
    ORVEL_ASSERT(stored, kUnit, __LINE__);
}

void SetNodeIntfAttribute(IXMLDOMNode* element, const std::string& name, IUnknown* intf) {
    ORVEL_ASSERT(element != nullptr, kUnit, __LINE__);
    SetNodeAttribute(element, name, IntfToStr(intf) + ";" + Format("%u", static_cast<unsigned>(GetCurrentProcessId())));
}

void RemoveNodeAttribute(IXMLDOMNode* node, const std::string& name) {
    ORVEL_ASSERT(node != nullptr, kUnit, __LINE__);
    TXMLNode target = AttributeHolder(node);
    ComRef<IXMLDOMNamedNodeMap> attrs;
    OleCheck(target->get_attributes(attrs.Put()));
    ORVEL_ASSERT(attrs, kUnit, __LINE__);
    BStr wname(AnsiToWide(name));
    TXMLNode removed;
    // A missing attribute gives S_FALSE, which is a success code and passes the check, so removing
    // twice does no harm.
    OleCheck(attrs->removeNamedItem(wname.Get(), removed.Put()));
}

std::string GetAppFolder() { return GetExeFolder(); }

TXMLNode OwnerDocumentElement(IXMLDOMNode* node) {
    if (!node) return TXMLNode();
    ComRef<IXMLDOMDocument> owner;
    TXMLNode n(node);
    ComRef<IXMLDOMDocument> self = n.Query<IXMLDOMDocument>();
    if (self)
        owner = self;
    else
        OleCheck(node->get_ownerDocument(owner.Put()));
    if (!owner) return TXMLNode();
    ComRef<IXMLDOMElement> root;
    OleCheck(owner->get_documentElement(root.Put()));
    return root.Query<IXMLDOMNode>();
}

void SetIniVarFromNode(IXMLDOMNode* node, const std::string& query, const std::string& value) {
    // This is the same base path ReadNodeValue would use for this node and query, so a relative
    // ini file name means the same file on writing as on reading. A missing or blank value raises
    // in GetNodeValue before anything is written.
    std::string basePath = GetBasePath(node, query);
    SetIniVar(GetNodeValue(node, query), value, basePath);
}
