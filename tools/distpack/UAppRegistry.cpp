// The application's registry for distpack's verbs.
#include "UAppRegistry.h"

#include "LintraLib_TLB_PREPARED.h"
#include "UComUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UIniFile.h"
#include "UStrUtils.h"
#include "UToolFiles.h"

#include <algorithm>

namespace distpack {

std::string FindBootstrap(const std::string& appDir) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA fd;
    TFindHandle search(FindFirstFileA((appDir + "*.exe").c_str(), &fd));
    if (search) {
        do {
            const std::string exe = fd.cFileName;
            if (SameFileName(exe, kLoaderExeName)) continue;
            const std::string xml = appDir + ChangeFileExt(exe, ".xml");
            if (FileExistsA(xml)) found.push_back(xml);
        } while (FindNextFileA(search.Get(), &fd));
    }
    if (found.size() == 1) return found[0];
    throw Exception(Format(found.empty()
                               ? "%s holds no program with its bootstrap XML beside it; give --bootstrap FILE.xml"
                               : "%s holds more than one program with a bootstrap XML; give --bootstrap FILE.xml",
                           appDir.c_str()));
}

std::string BootstrapOf(const std::string& appDir, const std::string& bootstrapOption) {
    return bootstrapOption.empty() ? FindBootstrap(appDir) : ExistingFile(bootstrapOption);
}

TXMLNode TAppRegistry::File(long i) const {
    TXMLNode file;
    OleCheck(Files->get_item(i, file.Put()));
    return file;
}

TAppRegistry OpenAppRegistry(const std::string& appDir, const std::string& bootstrapOption) {
    TAppRegistry r;
    r.AppDir = appDir;
    r.Bootstrap = BootstrapOf(appDir, bootstrapOption);
    r.Doc = LoadDOMDocumentFromFile(r.Bootstrap);
    r.Registry = ResolveMount(FindLintraRegistry(r.Doc.Get()).Get(), ".");
    if (!FindNodes(r.Registry.Get(), "file", &r.Files))
        throw Exception(Format("TLintraFactory.Init: Cannot find node list '%s' in Lintra registry", "file"));
    OleCheck(r.Files->get_length(&r.Count));
    return r;
}

std::string MountFile(IXMLDOMNode* mount) {
    const bool alt = GetNodeBool(mount, "@alt-src-condition", false);
    return ResolveVendorFile(GetNodePath(mount, alt ? "@alt-src" : "@src", ""), kVendorExt);
}

std::vector<std::string> BootstrapFiles(const std::string& bootstrap) {
    std::vector<std::string> files = {bootstrap};
    for (size_t next = 0; next < files.size(); ++next) {
        try {
            TXMLDocument doc = LoadDOMDocumentFromFile(files[next]);
            TXMLNode root(doc.Get());
            TXMLNodeList mounts;
            long count = 0;
            if (!FindNodes(root.Get(), "//mount", &mounts)) continue;
            OleCheck(mounts->get_length(&count));
            for (long i = 0; i < count; ++i) {
                TXMLNode mount;
                OleCheck(mounts->get_item(i, mount.Put()));
                std::string file;
                try {
                    file = MountFile(mount.Get());
                } catch (const std::exception&) {
                    continue;
                }
                if (file.empty() || !FileExistsA(file)) continue;  // an alias, or nothing
                if (std::none_of(files.begin(), files.end(),
                                 [&](const std::string& f) { return SameFileName(f, file); }))
                    files.push_back(file);
            }
        } catch (const std::exception&) {}
    }
    return files;
}

std::vector<std::string> TrustAnchors(const std::string& appDir, const std::string& bootstrap) {
    std::vector<std::string> anchors = {appDir + kLoaderExeName};
    const std::vector<std::string> files = BootstrapFiles(bootstrap);
    anchors.insert(anchors.end(), files.begin(), files.end());
    return anchors;
}

// The child indexes of node's elements from the document element down (the document
// element itself is index 0 of the root level).
static std::vector<size_t> ElementPath(IXMLDOMNode* node) {
    std::vector<size_t> path;
    TXMLNode current(node);
    for (;;) {
        TXMLNode parent;
        if (current->get_parentNode(parent.Put()) != S_OK || !parent) break;
        size_t index = 0;
        TXMLNode sibling = current;
        for (;;) {
            TXMLNode previous;
            if (sibling->get_previousSibling(previous.Put()) != S_OK || !previous) break;
            DOMNodeType type = NODE_INVALID;
            OleCheck(previous->get_nodeType(&type));
            if (type == NODE_ELEMENT) ++index;
            sibling = previous;
        }
        path.push_back(index);
        DOMNodeType parentType = NODE_INVALID;
        OleCheck(parent->get_nodeType(&parentType));
        if (parentType == NODE_DOCUMENT) break;
        current = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

static size_t FollowPath(const std::vector<TXmlElement>& elements, const std::vector<size_t>& path) {
    size_t at = TXmlElement::kNone;
    for (size_t index : path) {
        const std::vector<size_t> children = XmlChildren(elements, at);
        if (index >= children.size()) return TXmlElement::kNone;
        at = children[index];
    }
    return at;
}

size_t ScannedElement(const std::vector<TXmlElement>& elements, IXMLDOMNode* node) {
    return FollowPath(elements, ElementPath(node));
}

}  // namespace distpack
