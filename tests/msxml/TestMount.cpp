/*
 * Resolves mount elements, which pull other XML files or nodes into a configuration, and compares
 * the nodes and error texts that come back; the last test writes ini variables through a node
 * instead. The usual path is that ConfigDir writes the parts, the main file is loaded from disk so
 * that relative names have a folder to start from, ResolveMount gets the root and an XPath to the
 * element holding the mount, and Attr or Name reads the result. Cyrillic literals go through
 * Cp1251, since names, file contents and messages are compared as ANSI bytes. The factory layer is
 * process-wide and shared by the tests, while the files belong to one test.
 */
#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"
#include "UFileUtils.h"
#include "UIniFile.h"

#include <gtest/gtest.h>

namespace {
// This executable is a module built on the framework: its factory layer serves the
// alias lookups of the XML services, as a module's unit start-up arranges.
struct TFactoryAccessEnv : ::testing::Environment {
    // Runs once, before the first test, so alias lookups work whichever tests a filter selects.
    void SetUp() override { LintraLib_Initialize(); }
};
// The constant exists only to make this call run during static initialization, before the tests
// start. The framework takes ownership of the object, so it must not be deleted here.
const auto* const kFactoryAccess = ::testing::AddGlobalTestEnvironment(new TFactoryAccessEnv);
}  // namespace

using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::Root;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using EMine = testsupport::ETestError;

using testsupport::Raised;

std::string Name(IXMLDOMNode* node) {
    BStr n;
    node->get_nodeName(n.Put());
    return BstrToAnsi(n.Get());
}

// Reads "@name" as an XPath relative to the node. An absent attribute and an empty one both give
// "", so a test that must tell them apart needs NodeExists.
std::string Attr(IXMLDOMNode* node, const char* name) {
    std::string v;
    static_cast<void>(ReadNodeValue(node, std::string("@") + name, false, v));  // none reads as ""
    return v;
}

// A configuration folder with a Cyrillic name and a space, inside a fresh temp folder.
struct ConfigDir {
    // Must stay declared before dir, whose initializer calls tmp.Path(): members are initialized
    // in the order of their declaration.
    TempDir tmp;
    // Ends in a backslash, so file names are appended to it directly.
    std::string dir = tmp.Path() + Cp1251(u8"Конфиг приложения\\");
    ConfigDir() { CreateDirectoryA(dir.c_str(), nullptr); }
    // Writes a file and returns its full path, ready for loading. The name may hold one new
    // subfolder, as in "sub\part.xml": CreateDirectoryA makes a single level, and its failure on a
    // folder that exists is ignored. The prolog declares windows-1251, so Cyrillic in name or xml
    // must already be converted with Cp1251.
    std::string Put(const std::string& name, const std::string& xml) {
        std::string path = dir + name;
        CreateDirectoryA(ExtractFileDir(path).c_str(), nullptr);
        WriteFile(path, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + xml);
        return path;
    }
};

}  // namespace

TEST(Mount, HolderWithoutMountIsTheResult) {
    TXMLDocument doc = LoadDOMDocumentFromString("<r><h a=\"1\"><x/><y/></h></r>");
    TXMLNode n = ResolveMount(Root(doc).Get(), "h");
    EXPECT_EQ("1", Attr(n.Get(), "a"));
    // The text is matched exactly, including its two spaces before "в", and ends with the XML of
    // the node in which the search was made.
    EXPECT_EQ(Cp1251(u8"Узел \"nope\" не найден  в следующем контексте:\r\n") + NodeXml(Root(doc).Get()),
              Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "nope"); }));
    // The caller's exception class for the own errors.
    EXPECT_EQ(0u, Raised<EMine>([&] {
                      // The third argument replaces the exception class. A find result of 0 means
                      // that the message begins with the text, which leaves the XML after it
                      // unchecked.
                      ResolveMount(Root(doc).Get(), "nope", &RaiseAs<EMine>);
                  }).find(Cp1251(u8"Узел \"nope\" не найден")));
}

TEST(Mount, MountMustBeTheOnlyChildElement) {
    ConfigDir c;
    c.Put("part.xml", "<part v=\"p\"/>");
    TXMLDocument doc = LoadDOMDocumentFromFile(
        c.Put("main.xml",
              "<r><h>text <!-- c --><mount src=\"part.xml\"/> more</h><bad><mount src=\"part.xml\"/><x/></bad></r>"));
    EXPECT_EQ("p", Attr(ResolveMount(Root(doc).Get(), "h").Get(), "v"));  // text and comments do not count
    TXMLNode bad = GetNode(Root(doc).Get(), "bad");
    // "bad" has the element x beside its mount. The context in the message is the holder, not the
    // mount.
    EXPECT_EQ(Cp1251(u8"Узел \"mount\" должен быть эксклюзивным узлом следующем контексте:\r\n") + NodeXml(bad.Get()),
              Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "bad"); }));
}

TEST(Mount, VendorOverlayOfWholeFiles) {
    ConfigDir c;
    c.Put("a.xml.vendor", "<a from=\"vendor\"/>");
    TXMLDocument doc = LoadDOMDocumentFromFile(c.Put("main.xml", "<r><h><mount src=\"a.xml.vendor\"/></h></r>"));
    EXPECT_EQ("vendor", Attr(ResolveMount(Root(doc).Get(), "h").Get(), "from"));
    // Written after the first resolve, with the same document still loaded: the choice between
    // "a.xml" and "a.xml.vendor" has to be made anew on every call.
    c.Put("a.xml", "<a from=\"local\"/>");
    EXPECT_EQ("local", Attr(ResolveMount(Root(doc).Get(), "h").Get(), "from"));
}

TEST(Mount, SourcesResolveAgainstTheMountsBasePath) {
    ConfigDir c;
    c.Put(Cp1251(u8"части\\деталь.xml"), "<d ok=\"1\"/>");
    // The holder's own base-path counts, through the mount's ancestors.
    TXMLDocument doc = LoadDOMDocumentFromFile(
        c.Put("main.xml", Cp1251(u8"<r><h base-path=\"части\\\"><mount src=\"деталь.xml\"/></h></r>")));
    // The holder's base-path is relative to the folder of main.xml, so "деталь.xml" is looked for
    // in "части" below it.
    TXMLNode n = ResolveMount(Root(doc).Get(), "h");
    EXPECT_EQ("1", Attr(n.Get(), "ok"));
    EXPECT_EQ("", Attr(n.Get(), "base-path"));  // the holder's attributes are not carried over
    std::string file;
    ASSERT_TRUE(GetDocumentFileName(n.Get(), file));
    EXPECT_EQ(c.dir + Cp1251(u8"части\\деталь.xml"), file);
}

TEST(Mount, AltSourceAndItsFallback) {
    ConfigDir c;
    c.Put("alt.xml", "<a which=\"alt\"/>");
    c.Put("src.xml", "<a which=\"src\"/>");
    TXMLDocument doc = LoadDOMDocumentFromFile(
        c.Put("main.xml",
              "<r><yes><mount src=\"src.xml\" alt-src=\"alt.xml\" alt-src-condition=\" yes \"/></yes>"
              "<no><mount src=\"src.xml\" alt-src=\"alt.xml\" alt-src-condition=\"false\"/></no>"
              "<gone><mount src=\"no-such-alias\" alt-src=\"missing.xml\" alt-src-condition=\"1\"/></gone>"
              "<odd><mount src=\"src.xml\" alt-src-condition=\"maybe\"/></odd></r>"));
    // The condition " yes " counts as true despite the blanks around it.
    EXPECT_EQ("alt", Attr(ResolveMount(Root(doc).Get(), "yes").Get(), "which"));
    EXPECT_EQ("src", Attr(ResolveMount(Root(doc).Get(), "no").Get(), "which"));
    // A missing alt-src falls back to the alias lookup of "src" (not of "alt-src").
    EXPECT_EQ(Cp1251(u8"По алиасу \"no-such-alias\" не найдено записей в Lintra-реестре"),
              Raised([&] { ResolveMount(Root(doc).Get(), "gone"); }));
    // This mount has no alt-src, yet its condition is still read, and a value that is no boolean
    // raises an error instead of counting as false.
    EXPECT_EQ(0u, Raised<MsxmlUtilsException>([&] {
                      ResolveMount(Root(doc).Get(), "odd");
                  }).find("\"maybe\" is invalid boolean node value"));
}

TEST(Mount, XPathSelectsInTheMountedOrTheOwnDocument) {
    ConfigDir c;
    c.Put("lib.xml", "<lib><item id=\"1\">one</item><item id=\"2\">two</item></lib>");
    TXMLDocument doc = LoadDOMDocumentFromFile(c.Put("main.xml",
                                                     "<r><h><mount src=\"lib.xml\" xpath=\"//item[@id='2']\"/></h>"
                                                     "<miss><mount src=\"lib.xml\" xpath=\"//none\"/></miss>"
                                                     "<own><mount xpath=\"/r/data\"/></own><data k=\"own\"/></r>"));
    EXPECT_EQ("two", NodeText(ResolveMount(Root(doc).Get(), "h").Get()));
    std::string m = Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "miss"); });
    EXPECT_EQ(0u, m.find(Cp1251(u8"Узел \"//none\" не найден  в следующем контексте:\r\n"))) << m;
    EXPECT_NE(std::string::npos, m.find("<item id=\"1\">one</item>"));  // the whole mounted document
    // Without a src the xpath runs in the document that holds the mount, so "/r/data" finds the
    // element in main.xml.
    TXMLNode own = ResolveMount(Root(doc).Get(), "own");
    EXPECT_EQ("own", Attr(own.Get(), "k"));
}

TEST(Mount, SourcelessMountOnTheDocumentNodeIsRefused) {
    TXMLDocument doc = LoadDOMDocumentFromString("<mount xpath=\"/mount\"/>");
    // The path "/" makes the document node the holder, and its only child element is the mount.
    // The mount's own xpath would select the mount itself, so a src is demanded, with the mount as
    // the context.
    std::string m = Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "/"); });
    EXPECT_EQ(Cp1251(u8"Узел \"@src\" не найден  в следующем контексте:\r\n") + NodeXml(Root(doc).Get()), m);
}

TEST(Mount, OneLevelAtATime) {
    ConfigDir c;
    c.Put("inner.xml", "<inner deep=\"yes\"/>");
    c.Put("outer.xml", "<outer><mount src=\"inner.xml\"/></outer>");
    TXMLDocument doc = LoadDOMDocumentFromFile(c.Put("main.xml", "<r><h><mount src=\"outer.xml\"/></h></r>"));
    TXMLNode outer = ResolveMount(Root(doc).Get(), "h");
    EXPECT_EQ("outer", Name(outer.Get()));
    EXPECT_TRUE(NodeExists(outer.Get(), "mount[@src='inner.xml']"));  // untouched
    // The mounted file's own mount resolves against that file's folder.
    EXPECT_EQ("yes", Attr(ResolveMount(outer.Get(), ".").Get(), "deep"));
}

TEST(Mount, MalformedMountedFileGivesTheParseReport) {
    ConfigDir c;
    c.Put("broken.xml", "<a><b></a>");
    TXMLDocument doc = LoadDOMDocumentFromFile(c.Put("main.xml", "<r><h><mount src=\"broken.xml\"/></h></r>"));
    std::string m = Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "h"); });
    // A parse error code is a failing HRESULT, negative when printed as a signed number, hence the
    // minus sign.
    EXPECT_EQ(0u, m.find("errorCode: -")) << m;
    EXPECT_NE(std::string::npos, m.find("\r\nfilepos: ")) << m;
}

// The url line of the report leads to the broken file, also two mounts deep and also
// where the DOM itself gives no url.
TEST(Mount, ParseReportOfADeepMountNamesTheBrokenFile) {
    ConfigDir c;
    const std::string broken = c.Put(Cp1251(u8"части\\сломан.xml"), "<a><b></a>");
    c.Put("mid.xml", Cp1251(u8"<mid><m><mount src=\"части\\сломан.xml\"/></m></mid>"));
    TXMLDocument doc = LoadDOMDocumentFromFile(c.Put("main.xml", "<r><h><mount src=\"mid.xml\"/></h></r>"));
    TXMLNode mid = ResolveMount(Root(doc).Get(), "h");
    ASSERT_EQ("mid", Name(mid.Get()));
    const std::string m = Raised<MsxmlUtilsException>([&] { ResolveMount(mid.Get(), "m"); });
    const size_t at = m.find("\r\nurl: ");
    ASSERT_NE(std::string::npos, at) << m;
    // The marker "\r\nurl: " is 7 characters long, and searching from at + 2 passes over its own
    // line break. For a url of 20 characters the next break is at at + 27, and 27 - 7 gives the
    // length 20. If no break follows, the count is huge and substr stops at the end of the text.
    const std::string url = m.substr(at + 7, m.find("\r\n", at + 2) - at - 7);
    // The DOM's own url (file:///...) where it gives one, the file's full name otherwise.
    std::string path = url;
    if (url.compare(0, 8, "file:///") == 0) {
        EXPECT_TRUE(FileUrlToPath(url, path)) << url;
    }
    EXPECT_TRUE(SameFileName(broken, path)) << url;
}

TEST(Mount, IniVariablesInAMountedFileResolveAgainstItsFolder) {
    ConfigDir c;
    // The variable names a file, then a section and a key: user.ini, [User], Login.
    c.Put(Cp1251(u8"модуль\\part.xml"), "<part><login>${user.ini:User\\Login}</login></part>");
    // Written with WriteFile because Put would place an XML prolog before the section.
    WriteFile(c.dir + Cp1251(u8"модуль\\user.ini"), Cp1251(u8"[User]\r\nLogin=петров\r\n"));
    TXMLDocument doc =
        LoadDOMDocumentFromFile(c.Put("main.xml", Cp1251(u8"<r><h><mount src=\"модуль\\part.xml\"/></h></r>")));
    TXMLNode part = ResolveMount(Root(doc).Get(), "h");
    // Re-parsed from text: no file of its own any more, but "doc-path" names its folder.
    std::string file;
    EXPECT_FALSE(GetDocumentFileName(part.Get(), file));
    EXPECT_EQ(c.dir + Cp1251(u8"модуль\\"), Attr(part.Get(), "doc-path"));
    EXPECT_EQ(Cp1251(u8"петров"), GetNodeValueDef(part.Get(), "login", ""));
}

TEST(Mount, RelativeBasePathOfAMountedRootIsAnchoredAtItsFile) {
    ConfigDir c;
    // Only the path of this file matters; Put also gives it an XML prolog.
    c.Put("lib\\f.txt", "x");
    c.Put("sub\\part.xml", "<part base-path=\"..\\lib\\\"><file>f.txt</file></part>");
    c.Put("sub\\style.xsl", "<part base-path=\"..\\lib\\\">${x.ini:k}</part>");
    TXMLDocument doc = LoadDOMDocumentFromFile(
        c.Put("main.xml", "<r><h><mount src=\"sub\\part.xml\"/></h><s><mount src=\"sub\\style.xsl\"/></s></r>"));
    TXMLNode part = ResolveMount(Root(doc).Get(), "h");
    // The folder of part.xml is put in front of the relative value and ".." stays in the text.
    // GetNodePath then folds "sub\..\lib\" plus "f.txt" into "lib\f.txt".
    EXPECT_EQ(c.dir + "sub\\..\\lib\\", Attr(part.Get(), "base-path"));
    EXPECT_EQ(c.dir + "lib\\f.txt", GetNodePath(part.Get(), "file", ""));
    // A stylesheet file gets neither attribute.
    TXMLNode xsl = ResolveMount(Root(doc).Get(), "s");
    // The value stays as written although the file also holds a ${...} variable.
    EXPECT_EQ("..\\lib\\", Attr(xsl.Get(), "base-path"));
    EXPECT_FALSE(NodeExists(xsl.Get(), "@doc-path"));
}

TEST(Mount, InlineStylesheetAndXslAttributeExcludeEachOther) {
    ConfigDir c;
    c.Put("p.xml", "<p/>");
    TXMLDocument doc =
        LoadDOMDocumentFromFile(c.Put("main.xml",
                                      "<r><h><mount src=\"p.xml\" xsl=\"style\"><xsl:stylesheet version=\"1.0\" "
                                      "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/></mount></h></r>"));
    // The context in the message is the mount itself. "style" names no file here, so the clash has
    // to be reported before the attribute is looked up.
    TXMLNode mount = GetNode(Root(doc).Get(), "h/mount");
    EXPECT_EQ(Cp1251(u8"Одновременно используются встроенный xsl:stylesheet и непустой атрибут xsl в следующем "
                     u8"контексте:\r\n") +
                  NodeXml(mount.Get()),
              Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "h"); }));
}

TEST(Mount, BootstrapRootMountAndARegistryOverThreeFiles) {
    ConfigDir c;
    c.Put("registry.xml",
          "<application><lintra id=\"LintraRegistry\"><branch-name>b</branch-name><file>registry.xml</file>"
          "<files-info><mount src=\"files-info.xml.vendor\"/></files-info></lintra></application>");
    c.Put("files-info.xml.vendor", "<files-info><result-cache><as-text>vendor</as-text></result-cache></files-info>");
    c.Put("files-info.xml", "<files-info><result-cache><as-text>local</as-text></result-cache></files-info>");
    // The bootstrap is a string with no folder of its own, so its src is a full path.
    LintraFactory("<mount src=\"" + c.dir + "registry.xml\"/>");
    TXMLNode root = GetLintraRegistryRoot();
    EXPECT_EQ("application", Name(root.Get()));
    EXPECT_EQ("local", GetNodeValueDef(ResolveMount(root.Get(), "//files-info").Get(), "//result-cache/as-text", ""));
    // With the local file gone, the same registry root must give the vendor file again, so a
    // mounted file may not be remembered between calls.
    DeleteFileA((c.dir + "files-info.xml").c_str());
    EXPECT_EQ("vendor", GetNodeValueDef(ResolveMount(root.Get(), "//files-info").Get(), "//result-cache/as-text", ""));
}

TEST(Mount, AliasLookupWhileTheFactoryIsBuiltEndsWithTheAliasMessage) {
    // The bootstrap mounts a name that is no file: the alias lookup must not start
    // building a second factory (and so on without end).
    std::string m = Raised([] { LintraFactory("<mount src=\"registry-alias\"/>"); });
    EXPECT_EQ(Cp1251(u8"По алиасу \"registry-alias\" не найдено записей в Lintra-реестре"), m);
    // In a full run the test before this one has loaded a factory, so a failed build must also
    // leave no earlier factory in place.
    EXPECT_FALSE(IsLintraFactoryLoaded());
}

TEST(IniFromXml, SetIniVarFromNode) {
    ConfigDir c;
    TXMLDocument doc = LoadDOMDocumentFromFile(
        c.Put("reg.xml",
              "<lintra unpacked-version=\" ${state.ini:Dist\\Unpacked} \" plain=\"1.0\"><sub base-path=\"s\\\" "
              "v=\"${state.ini:Dist\\Unpacked}\"/></lintra>"));
    TXMLNode root = Root(doc);
    // The blanks around the variable do not hinder the write, which creates state.ini beside
    // reg.xml.
    SetIniVarFromNode(root.Get(), "@unpacked-version", "1.2.3.4");
    EXPECT_EQ("[Dist]\r\nUnpacked=1.2.3.4\r\n\r\n", ReadFile(c.dir + "state.ini"));
    // Reading the attribute expands the variable again, so the new value comes from the ini file.
    EXPECT_EQ("1.2.3.4", GetNodeValueDef(root.Get(), "@unpacked-version", ""));
    // No Put has made this folder, and the ini file needs it to exist.
    CreateDirectoryA((c.dir + "s").c_str(), nullptr);
    SetIniVarFromNode(GetNode(root.Get(), "sub").Get(), "@v", "5");  // the node's base path picks the file
    EXPECT_EQ("[Dist]\r\nUnpacked=5\r\n\r\n", ReadFile(c.dir + "s\\state.ini"));
    SetIniVarFromNode(root.Get(), "@plain", "2.0");  // no variable: nothing happens
    EXPECT_EQ("1.0", GetNodeValue(root.Get(), "@plain"));
    // A missing node is an error, unlike a plain value without a variable, which is passed over in
    // silence.
    EXPECT_EQ(0u, Raised<MsxmlUtilsException>([&] {
                      SetIniVarFromNode(root.Get(), "@missing", "x");
                  }).find(Cp1251(u8"Значение \"@missing\" не определено в следующем контексте:\r\n")));
}
