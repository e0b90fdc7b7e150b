// Mount composition: an element hands its content over to another document (or to
// another place of its own) through a single "mount" child element.
#include "MSXML2_TLB_PREPARED.h"

#include "ULintraAccess.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UIniFile.h"
#include "UMountParams.h"
#include "UStrUtils.h"

namespace {

const char kUnit[] = "MSXML2_TLB_PREPARED.cpp";

std::string NodeNotFound(const std::string& query, IXMLDOMNode* context) {
    return Format("Узел \"%s\" не найден  в следующем контексте:", query.c_str()) + "\r\n" + NodeXml(context);
}

// The text up to and including its last "\" ("" when it has none).
std::string UpToLastBackslash(const std::string& text) {
    size_t p = text.rfind('\\');
    return p == std::string::npos ? std::string() : text.substr(0, p + 1);
}

bool IsXslFile(const std::string& fileName) { return ExtInList(fileName, {".xsl"}); }

// The folder e written relative to the folder b ("..\" up, then down); e itself when
// the two lie on different drives.
std::string RelativeFolder(const std::string& b, const std::string& e) {
    std::string rel;
    if (!RelativePathFrom(b, e, rel)) return e;
    if (!rel.empty() && rel.back() != '\\') rel += '\\';
    return rel;
}

TXMLNode DocumentElement(IXMLDOMDocument* doc) {
    ComRef<IXMLDOMElement> root;
    if (doc) OleCheck(doc->get_documentElement(root.Put()));
    return root.Query<IXMLDOMNode>();
}

TXMLNode RootOf(const TXMLDocument& doc) {
    TXMLNode root = DocumentElement(doc.Get());
    ORVEL_ASSERT(root, kUnit, __LINE__);
    return root;
}

}  // namespace

TXMLNode ResolveMount(IXMLDOMNode* node, const std::string& query, TExceptClass cls) {
    // 1. The holder, and its mount when it has one.
    TXMLNode holder;
    if (!FindNode(node, query, &holder)) RaiseWith(cls, NodeNotFound(query, node));
    TXMLNode mount;
    if (!FindNode(holder.Get(), "mount", &mount)) return holder;
    TXMLNodeList children;
    long count = 0;
    if (FindNodes(holder.Get(), "*", &children)) OleCheck(children->get_length(&count));
    if (count > 1)
        RaiseWith(cls,
                  "Узел \"mount\" должен быть эксклюзивным узлом следующем контексте:\r\n" + NodeXml(holder.Get()));

    // 2. The mounted file: "src", or "alt-src" when its condition holds, with the overlay
    //    of a local file over the shipped ".vendor" one; else a registered alias.
    std::string file = GetNodeBool(mount.Get(), "@alt-src-condition", false) ? GetNodePath(mount.Get(), "@alt-src", "")
                                                                             : GetNodePath(mount.Get(), "@src", "");
    file = ResolveVendorFile(file, kVendorExt);
    TXMLDocument doc;
    std::string rel;
    if (file.empty()) {
        // A mount of the holder's own document; the document node has none to offer.
        DOMNodeType type = NODE_INVALID;
        OleCheck(holder->get_nodeType(&type));
        if (type == NODE_DOCUMENT || holder->get_ownerDocument(doc.Put()) != S_OK || !doc)
            RaiseWith(cls, NodeNotFound("@src", mount.Get()));
    } else if (FileExistsA(file)) {
        doc = LoadDOMDocumentFromCache(file);
    } else {
        file = FileSpecByAlias(GetNodeValueDef(mount.Get(), "@src", ""));
        doc = LoadDOMDocumentFromCache(file);
        rel = RelativeFolder(UpToLastBackslash(GetBasePathAttr(node, "")), UpToLastBackslash(file));
    }

    // 3. The mounted node.
    std::string xpath = GetNodeValueDef(mount.Get(), "@xpath", "");
    TXMLNode mounted = xpath.empty() ? RootOf(doc) : GetNode(doc.Get(), xpath);

    // 4. Parameters: the node is re-parsed from text and so loses its file; "doc-path"
    //    keeps the folder its relative names resolve against.
    if (NodeXml(mounted.Get()).find("${") != std::string::npos) {
        rel = AddPathDelimiter(ExtractFileDir(file));
        mounted = SubstMountParams(mounted.Get(), GetNodeValueDef(mount.Get(), "@params", ""));
        if (!IsXslFile(file)) SetNodeAttribute(mounted.Get(), "doc-path", rel);
    }

    // 5. Transformation, after the parameters are filled.
    TXMLNode inlineXsl;
    static_cast<void>(FindNode(mount.Get(), "*[name()='xsl:stylesheet']", &inlineXsl));  // none: inlineXsl stays empty
    std::string xslAlias = GetNodeValueDef(mount.Get(), "@xsl", "");
    if (inlineXsl && !xslAlias.empty())
        RaiseWith(cls,
                  "Одновременно используются встроенный xsl:stylesheet и непустой атрибут xsl в следующем "
                  "контексте:\r\n" +
                      NodeXml(mount.Get()));
    if (inlineXsl)
        mounted = RootOf(TransformByXslText(mounted.Get(), NodeXml(inlineXsl.Get())));
    else if (!xslAlias.empty())
        mounted = RootOf(TransformByXslFile(mounted.Get(), xslAlias));

    // 6. "base-path": a relative folder is kept relative to the mounted file's folder.
    if (!IsXslFile(file)) {
        if (rel.empty()) rel = GetBasePathAttr(mounted.Get(), "");
        if (!rel.empty() && ExtractFileDrive(rel).empty())
            SetNodeAttribute(mounted.Get(), "base-path", UpToLastBackslash(file) + rel);
    }
    return mounted;
}

// ---- The document cache and the filling of parameters.

TXMLDocument LoadDOMDocumentFromCache(const std::string& fileName) {
    // Before the factory is published (the bootstrap and the registry being read)
    // there is no cache to ask.
    if (!IsLintraFactoryLoaded()) return LoadDOMDocumentFromFile(fileName);
    ComRef<ILintraFactory> factory = LintraFactoryIntf();
    if (!factory) return LoadDOMDocumentFromFile(fileName);
    TLintraFileInfo info = {};
    unsigned char found = 0;
    OleCheck(factory->GetFileVersion(fileName.c_str(), &info, &found));
    // The record's strings are the caller's to free.
    BStr fileSpec = BStr::Attach(info.FileSpec), alias = BStr::Attach(info.Alias), version = BStr::Attach(info.Version);
    if (!found || !info.CacheXml) return LoadDOMDocumentFromFile(fileName);
    ComRef<IUnknown> cached;
    unsigned char loaded = 0;
    OleCheck(factory->LoadNamedIntf(alias.Get(), cached.Put(), &loaded));
    if (!loaded)
        throw Exception(Format("LoadDOMDocumentFromCache: LoadNamedIntf(%s) failed", BstrToAnsi(alias.Get()).c_str()));
    // A copy: the cached element is never handed out.
    TXMLNode element = cached.Query<IXMLDOMNode>();
    return LoadDOMDocumentFromString(NodeXml(element.Get()));
}

TXMLNode SubstMountParams(IXMLDOMNode* node, const std::string& params) {
    return RootOf(LoadDOMDocumentFromString(SubstMountParamsText(NodeXml(node), params)));
}
