/*
 * Drives the DOM helper functions against the real XML component: documents come from strings,
 * files or a reusable maker, and are then queried, changed and asked for the base paths of their
 * nodes. A typical test loads a document, takes its root element and compares what a helper
 * returns, or the text of the exception it raises, with a literal or with the engine's own answer.
 * Expected Russian messages pass through Cp1251 because the helpers report in that 8-bit code
 * page. Tests that need files build their own temporary folder; one also switches the process-wide
 * current directory and puts it back before checking its result.
 */
#include "MSXML2_TLB_PREPARED.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UFileUtils.h"

#include <gtest/gtest.h>

using testsupport::Cp1251;
using testsupport::Hex;

namespace {

// The message of what f raised.
template <class F>
std::string Raised(F&& f) {
    // Fixes the exception type for the tests below; failures of other types are checked with
    // EXPECT_THROW instead.
    return testsupport::Raised<MsxmlUtilsException>(f);
}

// Needs a document that has a root element: for an empty one get_documentElement hands back null
// and its result is not looked at here. The element is then asked for the node interface that the
// helpers take.
TXMLNode Root(const TXMLDocument& doc) {
    ComRef<IXMLDOMElement> e;
    doc->get_documentElement(e.Put());
    return e.Query<IXMLDOMNode>();
}

}  // namespace

// The identifiers declared with the DOM's interface types: against the platform's own
// definitions where its library has them, and against the real component for the rest.
TEST(XmlServices, InterfaceIdentifiersAreThePlatformsOwn) {
    EXPECT_TRUE(IsEqualIID(IID_IXMLDOMNode, __uuidof(IXMLDOMNode)));
    EXPECT_TRUE(IsEqualIID(IID_IXMLDOMDocument, __uuidof(IXMLDOMDocument)));
    EXPECT_TRUE(IsEqualIID(IID_IXMLDOMElement, __uuidof(IXMLDOMElement)));
    TXMLDocument doc = LoadDOMDocumentFromString("<a/>");
    // A wrong identifier would make QueryInterface answer "no such interface" and leave the
    // reference empty, so a filled one proves the declared value.
    EXPECT_TRUE(doc.Query<IXMLDOMDocument2>());
    EXPECT_TRUE(Root(doc));
    EXPECT_TRUE(
        CreateXslTemplate("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>",
                          false));
}

TEST(XmlServices, ComponentMissingMessage) {
    // A well-formed identifier that no component is registered under, so creation has to fail.
    const CLSID bogus = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const std::string head = Cp1251(
        u8"Не удалось создать объект для работы с XML.\r\n"
        u8"Возможно, не установлена библиотека msxml3.dll или выше\r\nПодробнее: ");
    // Built outside Raised: the constructor must succeed even with this identifier, and the
    // failure is expected from Create.
    TDOMDocumentMaker maker(bogus);
    for (const std::string& m : {Raised([&] { CreateDOMDocument(bogus); }), Raised([&] { maker.Create(); })}) {
        // The system's own error text follows the head and varies, so the start is compared
        // exactly and the support line is merely searched for.
        EXPECT_EQ(head, m.substr(0, head.size()));
        EXPECT_NE(std::string::npos, m.find(Cp1251(u8"\r\nОбратитесь в службу технической поддержки: "))) << m;
    }
}

// A document of the maker is what CreateDOMDocument gives: a new one each time, white
// space kept, XPath queries, and after a load the file as its url.
TEST(XmlServices, DocumentsOfTheMakerAreThoseOfCreateDOMDocument) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.Path() + "a.xml", "<a> <b>1</b> </a>");
    TDOMDocumentMaker maker;
    // Also becomes docs[0], so the checks on first at the end are about a document that went
    // through the loop as well.
    const TXMLDocument first = LoadDOMDocumentFromFile(dir.Path() + "a.xml", maker);
    const TXMLDocument docs[] = {first, LoadDOMDocumentFromFile(dir.Path() + "a.xml", maker),
                                 LoadDOMDocumentFromFile(dir.Path() + "a.xml"), maker.Create()};
    for (const TXMLDocument& doc : docs) {
        // Preset to the opposite of the expected value, so a getter that writes nothing fails the
        // test.
        VARIANT_BOOL preserve = VARIANT_FALSE;
        OleCheck(doc->get_preserveWhiteSpace(&preserve));
        EXPECT_EQ(VARIANT_TRUE, preserve);
        Variant language;
        BStr name(L"SelectionLanguage");
        // The property belongs to IXMLDOMDocument2, hence the query for the newer interface.
        OleCheck(doc.Query<IXMLDOMDocument2>()->getProperty(name.Get(), language.Put()));
        EXPECT_EQ(L"XPath", std::wstring(language.Ref().bstrVal));
    }
    EXPECT_NE(docs[0].Get(), docs[1].Get());
    std::string file;
    ASSERT_TRUE(GetDocumentFileName(Root(docs[1]).Get(), file));
    EXPECT_TRUE(SameFileName(dir.Path() + "a.xml", file)) << file;
    // Another document of the maker, changed, leaves the first as it was.
    SetNodeAttribute(Root(docs[1]).Get(), "changed", "1");
    // Shows two things at once: the blanks around <b> survived the load, and the attribute set on
    // docs[1] did not reach this document.
    EXPECT_EQ("<a> <b>1</b> </a>", NodeXml(Root(first).Get()));
    // position() is an XPath function, so this lookup depends on the selection language checked
    // above.
    EXPECT_EQ("1", GetNodeValue(first.Get(), "/a/b[position() = 1]"));
}

TEST(XmlServices, EmptyStringGivesAnEmptyDocument) {
    // An empty string is no parse error: the caller gets a document object without a root element.
    TXMLDocument doc = LoadDOMDocumentFromString("");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(FindNode(doc.Get(), "/*"));
    std::string m = Raised([&] { GetNode(doc.Get(), "a"); });
    // The message ends right after the line break because an empty document has no markup to show
    // as context; compare the lookups below, where the node's XML follows.
    EXPECT_EQ(Cp1251(u8"Узел \"a\" не найден  в следующем контексте:\r\n"), m);
}

TEST(XmlServices, DeclarationHandling) {
    // Leading blanks and an 8-bit encoding in the declaration: the declaration goes.
    TXMLDocument doc = LoadDOMDocumentFromString("  \r\n<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>Ёж</a>");
    // XML accepts a declaration only at the very start of the text, so one kept behind the leading
    // blanks would have failed to parse.
    EXPECT_EQ(Cp1251(u8"Ёж"), GetNodeValue(doc.Get(), "/a"));
    // A declaration in capitals is not one we remove: the parser sees it.
    std::string m = Raised([] { LoadDOMDocumentFromString("<?XML version=\"1.0\"?><a/>"); });
    EXPECT_EQ(0u, m.find("errorCode: ")) << m;
}

TEST(XmlServices, ParseErrorReportHasSevenLines) {
    std::string m = Raised([] { LoadDOMDocumentFromString("<a><b></a>"); });
    const char* keys[] = {"errorCode: -", "url: ", "reason: ", "srcText: ", "line: ", "linepos: ", "filepos: "};
    // pos stands at the start of the current report line. Requiring find(key, pos) to return pos
    // itself means that the key opens that line: "errorCode: -" at 0, "url: " right after the
    // first line break, and so on.
    size_t pos = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pos, m.find(keys[i], pos)) << i << ": " << m;
        size_t eol = m.find("\r\n", pos);
        // The seventh line may lack a line break. Should an earlier one lack it, pos moves to the
        // end of the text and the next key is not found, so the test fails there.
        pos = eol == std::string::npos ? m.size() : eol + 2;
        if (i < 6) {
            EXPECT_NE(std::string::npos, eol) << i;
        }
    }
}

TEST(XmlServices, LookupsAndTheirErrors) {
    TXMLDocument doc = LoadDOMDocumentFromString("<r><v a='  '>  x  </v><e/></r>");
    TXMLNode root = Root(doc);
    EXPECT_FALSE(FindNode(root.Get(), "///[[["));
    TXMLNodeList list;
    // A malformed query is treated differently by the two helpers: FindNode answers false,
    // FindNodes raises the COM error.
    EXPECT_THROW(static_cast<void>(FindNodes(root.Get(), "///[[[", &list)), EOleSysError);
    EXPECT_TRUE(FindNodes(root.Get(), "*", &list));
    EXPECT_FALSE(FindNodes(root.Get(), "zz", &list));
    // The list still held the two children from the search before; a search without matches has to
    // empty it.
    EXPECT_FALSE(list);
    EXPECT_FALSE(FindNode(nullptr, "a"));
    EXPECT_FALSE(FindNode(root.Get(), ""));
    // Blanks around a value are trimmed: "  x  " gives "x". In the next two checks nothing remains
    // after trimming, so the default is returned although the nodes exist.
    EXPECT_EQ("x", GetNodeValueDef(root.Get(), "v", "d"));
    EXPECT_EQ("d", GetNodeValueDef(root.Get(), "v/@a", "d"));
    EXPECT_EQ("d", GetNodeValueDef(root.Get(), "e", "d"));
    std::string m = Raised([&] { GetNodeValue(root.Get(), "e"); });
    EXPECT_EQ(Cp1251(u8"Значение \"e\" не определено в следующем контексте:\r\n") + NodeXml(root.Get()), m);
    // Eight letters in eight bytes, written as numbers so that the check does not lean on Cp1251;
    // UTF-8 would need sixteen.
    EXPECT_EQ("C7 ED E0 F7 E5 ED E8 E5", Hex(m.substr(0, 8)));  // "Значение" in 1251
    m = Raised([&] { GetNode(root.Get(), "missing"); });
    EXPECT_EQ(Cp1251(u8"Узел \"missing\" не найден  в следующем контексте:\r\n") + NodeXml(root.Get()), m);
    // An empty query is a caller's mistake here and raises an assertion, whereas FindNode simply
    // answers false.
    EXPECT_THROW(GetNodeValue(root.Get(), ""), EAssertionFailed);
}

TEST(XmlServices, Booleans) {
    TXMLDocument doc = LoadDOMDocumentFromString("<r><a> yes </a><b>Yes</b><c>TRUE</c><d>0</d><m>maybe</m></r>");
    TXMLNode root = Root(doc);
    // For the four nodes with a valid value the default is the opposite of the expected result, so
    // a helper that fell back to it would be caught. Blanks and letter case do not matter; the
    // absent node takes the default.
    EXPECT_TRUE(GetNodeBool(root.Get(), "a", false));
    EXPECT_TRUE(GetNodeBool(root.Get(), "b", false));
    EXPECT_TRUE(GetNodeBool(root.Get(), "c", false));
    EXPECT_FALSE(GetNodeBool(root.Get(), "d", true));
    EXPECT_TRUE(GetNodeBool(root.Get(), "none", true));
    // A value outside both lists raises an error instead of falling back to the default.
    std::string m = Raised([&] { GetNodeBool(root.Get(), "m", false); });
    EXPECT_EQ(
        "\"maybe\" is invalid boolean node value, valid is [\"1\", \"y\", \"yes\", \"true\"], [\"\", \"0\", \"n\", "
        "\"no\", \"false\"], xml:\r\n" +
            NodeXml(root.Get()),
        m);
}

TEST(XmlServices, BinHexValuesAreBytes) {
    // Bytes below 33 at either end are data, not blanks.
    TXMLDocument doc = LoadDOMDocumentFromString(
        "<r xmlns:dt='urn:schemas-microsoft-com:datatypes'><b dt:dt='bin.hex'>00ff41e020</b></r>");
    std::string v;
    ASSERT_TRUE(ReadNodeValue(Root(doc).Get(), "b", false, v));
    // The leading 00 and the trailing 20 are the bytes that trimming or a zero-terminated copy
    // would lose.
    EXPECT_EQ("00 FF 41 E0 20", Hex(v));
}

TEST(XmlServices, FilesAndBasePaths) {
    testsupport::TempDir dir;
    std::string sub = dir.File("a\\b\\");
    CreateDirectoryA(dir.File("a").c_str(), nullptr);
    CreateDirectoryA(sub.c_str(), nullptr);
    CreateDirectoryA(dir.File("a\\d").c_str(), nullptr);
    // The file lies in a\b, so "..\d" on p means a\d, while q has no base path of its own and
    // falls back to the file's folder.
    testsupport::WriteFile(sub + "c.xml", "<r><p base-path='..\\d'><x/></p><q><y/></q><z base-path='${v}'/></r>");
    // The blanks around the name are deliberate: the loader must strip them before it looks for
    // the file.
    TXMLDocument doc = LoadDOMDocumentFromFile(" " + sub + "c.xml ");
    TXMLNode root = Root(doc);
    std::string file;
    ASSERT_TRUE(GetDocumentFileName(root.Get(), file));
    EXPECT_TRUE(SameTextAscii(sub + "c.xml", file)) << file;
    EXPECT_TRUE(SameTextAscii(sub, GetBasePath(root.Get(), "q/y"))) << GetBasePath(root.Get(), "q/y");
    TXMLNode x = GetNode(root.Get(), "p/x");
    EXPECT_TRUE(SameTextAscii(dir.File("a\\d\\"), GetBasePath(x.Get(), ""))) << GetBasePath(x.Get(), "");
    // A relative default resolves against the base path; a blank one stays blank.
    EXPECT_TRUE(SameTextAscii(sub + "f.txt", GetNodePath(root.Get(), "p/x/@none", "f.txt")))
        << GetNodePath(root.Get(), "p/x/@none", "f.txt");
    EXPECT_EQ("", GetNodePath(root.Get(), "q/y", ""));
    // "${" in a base path is taken literally.
    EXPECT_EQ("${v}", GetBasePathAttr(root.Get(), "z"));

    // An absent file is reported by its full name, not through the parser's seven-line report.
    std::string m = Raised([&] { LoadDOMDocumentFromFile(sub + "missing.xml"); });
    EXPECT_EQ(Cp1251(u8"Файл \"") + sub + "missing.xml" + Cp1251(u8"\" не существует"), m);
}

// The base paths of a list of children, the parent's chain read once, are those of the
// walk up from each child: with and without a "base-path" of their own (blank, relative,
// absolute, with "${"), under parents with and without one, in documents from a file,
// from a string with a "doc-path" and without, and for the root element of a document.
TEST(XmlServices, ChildBasePathsAreThoseOfTheWalkFromEachChild) {
    testsupport::TempDir dir;
    const std::string sub = dir.File("a\\b\\");
    CreateDirectoryA(dir.File("a").c_str(), nullptr);
    CreateDirectoryA(sub.c_str(), nullptr);
    CreateDirectoryA(dir.File("a\\d").c_str(), nullptr);
    const std::string children =
        "<f/><f base-path='  '/><f base-path='..\\d'/><f base-path='" + dir.Path() + "'/><f base-path='${v}'/><f/>";
    // The same children stand under q, whose parent p moves the base one folder up, and under s,
    // which adds nothing, so relative entries must give different results in the two places.
    const std::string xml = "<r><p base-path='..'><q>" + children + "</q></p><s>" + children + "</s></r>";
    testsupport::WriteFile(sub + "c.xml", xml);
    // For the doc-path case the outer tags are cut off and replaced: substr(3, size - 7) drops the
    // 3 characters of "<r>" and the 4 of "</r>".
    struct TCase {
        const char* Name;
        TXMLDocument Doc;
    } cases[] = {{"file", LoadDOMDocumentFromFile(sub + "c.xml")},
                 {"string with doc-path",
                  LoadDOMDocumentFromString("<r doc-path='" + sub + "'>" + xml.substr(3, xml.size() - 7) + "</r>")},
                 {"string", LoadDOMDocumentFromString(xml)}};
    for (TCase& c : cases) {
        TXMLNode docNode = c.Doc.Query<IXMLDOMNode>();
        // "/" is the document node; its one child element is the root.
        for (const char* parentQuery : {"/r/p/q", "/r/s", "/"}) {
            TXMLNode parent = GetNode(docNode.Get(), parentQuery);
            // One object serves the whole list, so an answer for one child must not disturb the
            // next; the last f, without an attribute, follows one that has "${v}".
            TChildBasePaths bases(parent.Get());
            TXMLNodeList list;
            ASSERT_TRUE(FindNodes(parent.Get(), "*", &list));
            long count = 0;
            list->get_length(&count);
            // Without this an empty list would skip the loop and the test would pass having
            // compared nothing.
            ASSERT_GT(count, 0);
            for (long i = 0; i < count; ++i) {
                TXMLNode child;
                list->get_item(i, child.Put());
                std::string own;
                static_cast<void>(ReadNodeValue(child.Get(), "@base-path", false, own));  // none reads as ""
                // GetBasePath walks up from the child and reads its attribute itself; Of is handed
                // the attribute's text by the caller.
                EXPECT_EQ(GetBasePath(child.Get(), "."), bases.Of(child.Get(), own))
                    << c.Name << ", " << parentQuery << ", child " << i;
            }
        }
    }
}

TEST(XmlServices, StringDocumentsResolveAgainstDocPathOrTheAppFolder) {
    TXMLDocument doc = LoadDOMDocumentFromString("<r><x/></r>");
    // With neither a file URL nor a "doc-path" there is just the program's folder left to resolve
    // against.
    EXPECT_EQ(GetExeFolder(), GetBasePath(GetNode(doc.Get(), "/r/x").Get(), ""));
    std::string f;
    EXPECT_FALSE(GetDocumentFileName(GetNode(doc.Get(), "/r").Get(), f));
    testsupport::TempDir dir;
    TXMLDocument withDocPath = LoadDOMDocumentFromString("<r doc-path='" + dir.Path() + "'><x/></r>");
    EXPECT_EQ(dir.Path(), GetBasePath(GetNode(withDocPath.Get(), "/r/x").Get(), ""));
}

TEST(XmlServices, RelativeNameExistsInCurrentFolderButLoadsFromTheAppFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("only-here.xml"), "<r/>");
    char old[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, old);
    SetCurrentDirectoryA(dir.Path().c_str());
    std::string m = Raised([] { LoadDOMDocumentFromFile("only-here.xml"); });
    // The current directory belongs to the whole process, so it is restored before the check, and
    // a failing check cannot leave it changed.
    SetCurrentDirectoryA(old);
    // The text is the parser's report, not the "does not exist" message: the existence check found
    // the file in the current directory, then the load looked elsewhere.
    EXPECT_EQ(0u, m.find("errorCode: ")) << m;
}

TEST(XmlServices, Attributes) {
    TXMLDocument doc = LoadDOMDocumentFromString("<r a='1'/>");
    // The document itself is passed, yet the attribute lands on its root element, as the reads
    // through root show. An existing attribute is overwritten, a new one is added.
    SetNodeAttribute(doc.Get(), "a", "2");
    SetNodeAttribute(doc.Get(), "b", Cp1251(u8"три"));
    TXMLNode root = Root(doc);
    EXPECT_EQ("2", GetNodeValue(root.Get(), "@a"));
    EXPECT_EQ(Cp1251(u8"три"), GetNodeValue(root.Get(), "@b"));
    SetNodeIntfAttribute(root.Get(), "lintra-intf", root.Get());
    // The stored text is the pointer, ";" and the process id; a pointer has meaning only inside
    // the process that wrote it.
    EXPECT_EQ(IntfToStr(root.Get()) + ";" + Format("%lu", GetCurrentProcessId()),
              GetNodeValue(root.Get(), "@lintra-intf"));
}

TEST(XmlServices, SimpleQueriesFindWhatTheXPathEngineFinds) {
    // "." and plain "@name" are answered without the engine: the node found must be the
    // engine's, for elements, attributes that are absent, empty or namespaced, and for
    // nodes that are no element.
    TXMLDocument doc = LoadDOMDocumentFromString(
        "<r xmlns:p=\"urn:p\" a=\"1\" x-y=\"2\" e=\"\" p:q=\"3\"><c a1=\"4\">text</c><!--note--></r>");
    TXMLNode root = GetNode(doc.Query<IXMLDOMNode>().Get(), "/r");
    TXMLNode child = GetNode(root.Get(), "c");
    TXMLNode text = GetNode(child.Get(), "text()");
    TXMLNode comment = GetNode(root.Get(), "comment()");
    TXMLNode attr = GetNode(root.Get(), "@a");
    // Wine's DOM hands out a new wrapper per selection, so nodes are compared by kind,
    // name, text and the name of their parent.
    auto describe = [](IXMLDOMNode* n) {
        // Gives "nothing found" a description too, so two misses compare equal and a miss never
        // equals a node.
        if (!n) return std::string("<none>");
        DOMNodeType type = NODE_INVALID;
        n->get_nodeType(&type);
        BStr name;
        n->get_nodeName(name.Put());
        TXMLNode parent;
        BStr parentName;
        // Compared with S_OK exactly, since S_FALSE, the answer for a node without a parent such
        // as an attribute, also counts as success. The parent's name then stays empty.
        if (n->get_parentNode(parent.Put()) == S_OK && parent) parent->get_nodeName(parentName.Put());
        return Format("%d %s [%s] in %s", static_cast<int>(type), BstrToAnsi(name.Get()).c_str(), NodeXml(n).c_str(),
                      BstrToAnsi(parentName.Get()).c_str());
    };
    for (IXMLDOMNode* node :
         {root.Get(), child.Get(), text.Get(), comment.Get(), attr.Get(), doc.Query<IXMLDOMNode>().Get()}) {
        // "@a" is on r and "@a1" on c, so each also runs where it must miss. "@q" must not match
        // p:q, because an unprefixed name in XPath means no namespace.
        for (const char* query : {".", "@a", "@x-y", "@e", "@a1", "@missing", "@xmlns", "@p:q", "@q"}) {
            TXMLNode engine;
            BStr q(AnsiToWide(query));
            // The result code is ignored on purpose of the comparison: a query the engine refuses
            // leaves the reference empty and counts as not found.
            node->selectSingleNode(q.Get(), engine.Put());
            TXMLNode ours;
            // Both the returned flag and the node handed out are compared, so neither can disagree
            // with the engine unnoticed.
            EXPECT_EQ(static_cast<bool>(engine), FindNode(node, query, &ours)) << query;
            EXPECT_EQ(describe(engine.Get()), describe(ours.Get())) << query;
        }
    }
}
