// XML services over the platform's DOM (MSXML through COM): documents, lookups,
// typed value getters, base paths and attributes. Free functions without state;
// documents and nodes are counted references released on every path.
#pragma once

#include "UComRef.h"
#include "UFileUtils.h"
#include "USysUtils.h"

#include <msxml2.h>
#include <functional>
#include <optional>
#include <string>

class MsxmlUtilsException : public Exception {
public:
    using Exception::Exception;
};

using TXMLNode = ComRef<IXMLDOMNode>;
using TXMLDocument = ComRef<IXMLDOMDocument>;
using TXMLNodeList = ComRef<IXMLDOMNodeList>;

// The interfaces of the DOM component that we use, each with its identifier, so that
// __uuidof and ComRef::Query<I>() know them (the platform's header declares only the
// identifiers' names, defined in a library we do not link).
__CRT_UUID_DECL(IXMLDOMNode, 0x2933BF80, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument, 0x2933BF81, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXMLDOMElement, 0x2933BF86, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXSLTemplate, 0x2933BF93, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument2, 0x2933BF95, 0x7B36, 0x11D2, 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60)

// Class identifiers of the DOM component used by the system.
extern const CLSID CLSID_OrvelDOMDocument;  // version-independent document
extern const CLSID CLSID_OrvelFreeThreadedDOMDocument30;
extern const CLSID CLSID_OrvelXSLTemplate30;

// A new empty document (preserveWhiteSpace on, XPath selection); raises the
// component-missing message.
TXMLDocument CreateDOMDocument(REFCLSID clsid = CLSID_OrvelDOMDocument);
// The same documents through the class object, asked for once: under Wine every
// CoCreateInstance looks the class up in the registry again (about 140 us), which a loop
// that loads many documents would pay for each. Used on one thread, within its apartment.
class TDOMDocumentMaker {
public:
    explicit TDOMDocumentMaker(REFCLSID clsid = CLSID_OrvelDOMDocument) : FClsid(clsid) {}
    TXMLDocument Create();

private:
    CLSID FClsid;
    ComRef<IClassFactory> FClass;
};
TXMLDocument LoadDOMDocumentFromString(const std::string& xml);
TXMLDocument LoadDOMDocumentFromFile(const std::string& fileName);
TXMLDocument LoadDOMDocumentFromFile(const std::string& fileName, TDOMDocumentMaker& maker);
// The readable report of a failed parse of doc.
// fileName: the file being loaded, shown on the url line when the DOM gives no url.
[[nodiscard]] std::string ParseErrorReport(IXMLDOMDocument* doc, const std::string& fileName = std::string());

[[nodiscard]] bool FindNode(IXMLDOMNode* node, const std::string& query, TXMLNode* found = nullptr);
bool NodeExists(IXMLDOMNode* node, const std::string& query);
TXMLNode GetNode(IXMLDOMNode* node, const std::string& query);
[[nodiscard]] bool FindNodes(IXMLDOMNode* node, const std::string& query, TXMLNodeList* list);

[[nodiscard]] bool ReadNodeValue(IXMLDOMNode* node, const std::string& query, bool substitute, std::string& value);
// The two steps of ReadNodeValue for a node already in hand (an attribute of a walk):
// its text trimmed (the bytes of a bin.hex value); false when that is blank.
[[nodiscard]] bool ReadFoundNodeValue(IXMLDOMNode* found, std::string& value);
// Each attribute of node in document order with its qualified name ("x:ver" is not
// "ver"), in one walk of the attribute collection; none for a node without attributes.
void ForEachAttribute(IXMLDOMNode* node, const std::function<void(const wchar_t* name, IXMLDOMNode* attr)>& visit);
// Then its ini variables expanded against basePath and the result trimmed again.
std::string SubstNodeValue(std::string value, const std::string& basePath);
// The Boolean that GetNodeBool makes of a value read from node (node named in its error).
bool NodeValueToBool(IXMLDOMNode* node, const std::string& value, bool def);
std::string GetNodeValueDef(IXMLDOMNode* node, const std::string& query, const std::string& def);
std::string GetNodeValue(IXMLDOMNode* node, const std::string& query);
bool GetNodeBool(IXMLDOMNode* node, const std::string& query, bool def);
// basePath, when given, receives the base path the value was expanded against.
std::string GetNodePath(IXMLDOMNode* node, const std::string& query, const std::string& def,
                        std::string* basePath = nullptr);

std::string GetBasePathAttr(IXMLDOMNode* node, const std::string& query);
std::string GetBasePath(IXMLDOMNode* node, const std::string& query);
// The folder that base paths of the node's document are relative to: the document's
// file, else its first "doc-path", else the application's folder (trailing "\").
std::string DocumentFolder(IXMLDOMNode* node);

// The base paths of the children of one element, as GetBasePath(child, ".") gives them,
// with the parent's chain of "@base-path" and the document folder read once: a child's
// base path is its own "@base-path", or else the nearest of its ancestors', against the
// document folder. A list of many children then costs no walk up per child.
class TChildBasePaths {
public:
    TChildBasePaths() = default;
    explicit TChildBasePaths(IXMLDOMNode* parent);  // parent: null for a node without one
    // child: a child of the parent; ownBasePath: its "@base-path" trimmed, "" when none.
    std::string Of(IXMLDOMNode* child, const std::string& ownBasePath);
    // ExpandFileNameEx(name, basePath) for a base path given by Of: the folder of the
    // children without a base path of their own is checked once.
    std::string Expand(const std::string& name, const std::string& basePath);

private:
    std::string Resolve(IXMLDOMNode* child, const std::string& basePath);

    std::string FParentAttr;  // the nearest "@base-path" of the parent and its ancestors
    std::string FDocFolder;
    bool FDocFolderKnown = false;
    std::string FInherited;  // the base path of a child without its own "@base-path"
    bool FInheritedKnown = false;
    std::optional<TExpandBase> FInheritedFolder;  // FInherited checked, once asked for
};
bool GetDocumentFileName(IXMLDOMNode* node, std::string& fileName);
bool FileUrlToPath(const std::string& url, std::string& path);

void SetNodeAttribute(IXMLDOMNode* node, const std::string& name, const std::string& value);
void SetNodeIntfAttribute(IXMLDOMNode* element, const std::string& name, IUnknown* intf);
// Removes the attribute from the element (or the document's root element); absent: nothing.
void RemoveNodeAttribute(IXMLDOMNode* node, const std::string& name);

std::string GetAppFolder();

// The node's XML text ("" for a null node); used as context in messages.
std::string NodeXml(IXMLDOMNode* node);
// The node's text (attribute value, concatenated text of an element).
std::string NodeText(IXMLDOMNode* node);
TXMLNode OwnerDocumentElement(IXMLDOMNode* node);

// Writes value into the ini key that the raw value at query names through its first
// ${...} variable; nothing when the raw value holds none.
void SetIniVarFromNode(IXMLDOMNode* node, const std::string& query, const std::string& value);

// ---- Mount composition
// The node that query selects from node or, when that node holds a "mount" element as
// its only child element, the content the mount brings in (one level). The three own
// errors (nothing selected, mount not exclusive, two stylesheets) are raised with cls.
TXMLNode ResolveMount(IXMLDOMNode* node, const std::string& query, TExceptClass cls = &RaiseAs<MsxmlUtilsException>);

// What mount composition builds on: a mounted file's document (a fresh copy of the
// factory's cached one when the file is cached), the filling of mount parameters, and
// transformations by an inline stylesheet or by the stylesheet of a registered alias.
TXMLDocument LoadDOMDocumentFromCache(const std::string& fileName);
// The node's XML with the placeholders ${name} and ${name=default} filled from the
// "params" list (and the defaults left over), parsed anew: the root of a new document.
TXMLNode SubstMountParams(IXMLDOMNode* node, const std::string& params);

// ---- XSL transformation
// A template over the stylesheet text (free-threaded document, template 3.0); a text
// that does not parse raises the message quoting it whole.
ComRef<IXSLTemplate> CreateXslTemplate(const std::string& xslText, bool preserveWhiteSpace);
// A processor of the stylesheet, with the helper object added when it asks for it.
ComRef<IXSLProcessor> CreateXslProcessor(const std::string& xslText);
// The processor's output for input, parsed into a new document.
TXMLDocument TransformNode(IXSLProcessor* processor, IXMLDOMNode* input);
TXMLDocument TransformByXslText(IXMLDOMNode* node, const std::string& xslText);
// By the stylesheet registered under alias.
TXMLDocument TransformByXslFile(IXMLDOMNode* node, const std::string& alias);
