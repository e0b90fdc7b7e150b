// Stylesheets that would take the process down or give nothing: include cycles and
// chains past the depth limit are refused before the processor sees them, and a
// processor that fails or writes nothing gives the caller a message, not an assertion.
#include "MSXML2_TLB_PREPARED.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"
#include "UComUtils.h"
#include "UStrUtils.h"
#include "UXslIncludes.h"

#include <gtest/gtest.h>

using testsupport::Cp1251;
using testsupport::Raised;
using testsupport::Root;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char kHead[] = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
const char kTail[] = "</xsl:stylesheet>";

// A stylesheet with the given references and one template that makes <name/>.
std::string Sheet(const std::string& name, const std::vector<std::string>& hrefs, const char* element = "include") {
    std::string s = kHead;
    for (const std::string& h : hrefs) s += "<xsl:" + std::string(element) + " href=\"" + h + "\"/>";
    return s + "<xsl:template match=\"/" + name + "\"><" + name + "/></xsl:template>" + kTail;
}

// "file:///C:/dir/name" of a path "C:\dir\name".
std::string FileUrl(const std::string& path) {
    std::string url = "file:///" + path;
    for (char& c : url)
        if (c == '\\') c = '/';
    return url;
}

std::string Cycle(const std::vector<std::string>& chain) {
    std::string text = Cp1251(u8"Циклическое включение таблиц стилей XSL: ");
    for (size_t i = 0; i < chain.size(); ++i) text += (i ? " -> " : "") + chain[i];
    return text;
}

const char kNothing[] = u8"Преобразование XSL не дало результата";

// The processor's own result for the stylesheet over the document, our code left out
// (the error information of a failure stays for the caller to take).
HRESULT PlatformTransform(const std::string& sheet, const TXMLDocument& in) {
    ComRef<IXSLProcessor> processor = CreateXslProcessor(sheet);
    TXMLNode root = Root(in);
    Variant input, output;
    input.Put()->vt = VT_UNKNOWN;
    input.Ref().punkVal = root.Get();
    root->AddRef();
    ComRef<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()));
    output.Put()->vt = VT_UNKNOWN;
    output.Ref().punkVal = stream.Get();
    stream->AddRef();
    EXPECT_EQ(S_OK, processor->put_input(input.Ref()));
    EXPECT_EQ(S_OK, processor->put_output(output.Ref()));
    VARIANT_BOOL done = VARIANT_FALSE;
    return processor->transform(&done);
}

}  // namespace

TEST(XslGuard, IncludeCyclesAreRefusedNamingTheirChain) {
    TempDir tmp;
    CreateDirectoryA(tmp.File("sub").c_str(), nullptr);
    const std::string p = tmp.File("p.xsl"), q = tmp.File("q.xsl"), r = tmp.File("r.xsl"), s = tmp.File("sub\\s.xsl");
    // Absolute file URLs, the second spelt in other letter case.
    WriteFile(p, Sheet("p", {FileUrl(q)}));
    WriteFile(q, Sheet("q", {FileUrl(AnsiUpperCase(p))}, "import"));
    // Relative references: down into a folder and back up.
    WriteFile(r, Sheet("r", {"sub/s.xsl"}));
    WriteFile(s, Sheet("s", {"./../r.xsl"}));
    // A stylesheet that includes itself by an empty reference (its own URL).
    WriteFile(tmp.File("self.xsl"), Sheet("self", {""}));
    const struct {
        std::string top;
        std::vector<std::string> chain;
    } cases[] = {
        {FileUrl(p), {p, q, p}},
        {FileUrl(r), {r, s, r}},
        {FileUrl(tmp.File("self.xsl")), {tmp.File("self.xsl"), tmp.File("self.xsl")}},
    };
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    for (const auto& c : cases) {
        EXPECT_EQ(Cycle(c.chain),
                  Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), Sheet("a", {c.top})); }))
            << c.top;
        // The same through a mount's inline stylesheet, the road of a start-up.
        WriteFile(tmp.File("main.xml"), "<r><h><mount>" + Sheet("a", {c.top}) + "</mount></h><a/></r>");
        TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
        EXPECT_EQ(Cycle(c.chain), Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "h"); }));
    }
    // The process lives on, and a stylesheet shared by two of its includes is no cycle.
    WriteFile(tmp.File("leaf.xsl"), Sheet("leaf", {}));
    WriteFile(tmp.File("left.xsl"), Sheet("left", {"leaf.xsl"}));
    WriteFile(tmp.File("right.xsl"), Sheet("right", {"sub/../leaf.xsl"}));
    const std::string diamond = Sheet("a", {FileUrl(tmp.File("left.xsl")), FileUrl(tmp.File("right.xsl"))});
    EXPECT_EQ("<a/>", NodeXml(Root(TransformByXslText(Root(in).Get(), diamond)).Get()));
}

TEST(XslGuard, ChainsDeeperThanTheLimitAreRefused) {
    TempDir tmp;
    // c0 includes c1 ... includes cN: a chain of N + 1 stylesheets below the one compiled.
    auto chain = [&](int last) {
        std::vector<std::string> names;
        for (int i = 0; i <= last; ++i) {
            names.push_back(tmp.File(Format("c%d.xsl", i)));
            WriteFile(names.back(),
                      Sheet(Format("c%d", i), i < last ? std::vector<std::string>{Format("c%d.xsl", i + 1)}
                                                       : std::vector<std::string>{}));
        }
        return names;
    };
    TXMLDocument in = LoadDOMDocumentFromString("<c0/>");
    std::vector<std::string> names = chain(kXslIncludeMaxDepth - 1);
    EXPECT_EQ("<c0/>", NodeXml(Root(TransformByXslText(Root(in).Get(), Sheet("x", {FileUrl(names[0])}))).Get()))
        << "the deepest chain allowed works";
    names = chain(kXslIncludeMaxDepth);
    std::string expected = Cp1251(u8"Слишком глубокое включение таблиц стилей XSL (больше 32 уровней): ");
    for (size_t i = 0; i < names.size(); ++i) expected += (i ? " -> " : "") + names[i];
    EXPECT_EQ(expected, Raised<MsxmlUtilsException>(
                            [&] { TransformByXslText(Root(in).Get(), Sheet("x", {FileUrl(names[0])})); }));
}

TEST(XslGuard, RuntimeErrorGivesTheProcessorsMessageOrSaysNothingCameOut) {
    // Each ends the transformation while it runs.
    const std::string bodies[] = {
        "<xsl:message terminate=\"yes\">stop here</xsl:message>",
        "<r><xsl:for-each select=\"string(.)\"><x/></xsl:for-each></r>",
    };
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    for (const std::string& body : bodies) {
        const std::string sheet = kHead + std::string("<xsl:template match=\"/\">") + body + "</xsl:template>" + kTail;
        // What the platform's processor says by itself.
        const HRESULT hr = PlatformTransform(sheet, in);
        const std::string expected = FAILED(hr) ? Raised([&] { OleCheck(hr); }) : Cp1251(kNothing);

        EXPECT_EQ(expected, Raised([&] { TransformByXslText(Root(in).Get(), sheet); })) << body;
        TempDir tmp;
        WriteFile(tmp.File("main.xml"), "<r><h><mount>" + sheet + "</mount></h></r>");
        TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
        EXPECT_EQ(expected, Raised([&] { ResolveMount(Root(doc).Get(), "h"); })) << body;
    }
    // An empty output is said as such, not read as an empty document.
    const std::string empty = kHead + std::string("<xsl:template match=\"/\"/>") + kTail;
    EXPECT_EQ(Cp1251(kNothing), Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), empty); }));
}

// The platform gap behind the test above: Wine's processor prints a runtime error on
// its standard error and reports success with no output.
TEST(XslGuard, PlatformProcessorFailsOnARuntimeError) {
    const std::string sheet = kHead +
                              std::string(
                                  "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message>"
                                  "</xsl:template>") +
                              kTail;
    const HRESULT hr = PlatformTransform(sheet, LoadDOMDocumentFromString("<a/>"));
    if (SUCCEEDED(hr) && testsupport::RunningOnWine())
        GTEST_SKIP() << "Wine: the XSL processor reports a runtime error only on its standard error (transform "
                        "returns S_OK)";
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE("", Raised([&] { OleCheck(hr); }));
}

// An xml:base on an include or import, or on the stylesheet element above it, could turn
// its href elsewhere: one processor resolves it against the xml:base, another against the
// stylesheet's own URL, so the walk could not follow what the processor reads. Here
// a.xsl includes b.xsl under xml:base="sub/", and sub\b.xsl includes ../a.xsl: a cycle for
// a processor that honours xml:base, none for the folder of a.xsl alone. Refused, naming
// the way to it and the href, and the process lives on.
TEST(XslGuard, ReferencesUnderAnXmlBaseAreRefused) {
    TempDir tmp;
    CreateDirectoryA(tmp.File("sub").c_str(), nullptr);
    const std::string a = tmp.File("a.xsl"), c = tmp.File("c.xsl");
    WriteFile(a, std::string(kHead) + "<xsl:include xml:base=\"sub/\" href=\"b.xsl\"/>" +
                     "<xsl:template match=\"/a\"><a/></xsl:template>" + kTail);
    WriteFile(tmp.File("sub\\b.xsl"), Sheet("b", {"../a.xsl"}));
    // On the stylesheet element, for every reference below it.
    std::string onRoot = kHead;
    onRoot.insert(onRoot.size() - 1, " xml:base=\"sub/\"");
    WriteFile(c, onRoot + "<xsl:import href=\"b.xsl\"/>" + kTail);
    const std::string refused = Cp1251(u8"xml:base в xsl:include и xsl:import не поддерживается: ");
    const struct {
        std::string sheet, expected;
    } cases[] = {
        {Sheet("a", {FileUrl(a)}), refused + a + " -> b.xsl"},
        {Sheet("a", {"x.xsl", FileUrl(c)}), refused + c + " -> b.xsl"},
        // The compiled stylesheet's own include.
        {std::string(kHead) + "<xsl:include xml:base=\"" + FileUrl(tmp.File("sub\\")) + "\" href=\"b.xsl\"/>" + kTail,
         refused + "b.xsl"},
    };
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    for (const auto& k : cases) {
        EXPECT_EQ(k.expected, Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), k.sheet); }))
            << k.sheet;
        WriteFile(tmp.File("main.xml"), "<r><h><mount>" + k.sheet + "</mount></h><a/></r>");
        TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
        EXPECT_EQ(k.expected, Raised<MsxmlUtilsException>([&] { ResolveMount(Root(doc).Get(), "h"); }));
    }
    // Without the xml:base the same files are no cycle, and the transformation works.
    WriteFile(a, Sheet("a", {"sub/b.xsl"}));
    WriteFile(tmp.File("sub\\b.xsl"), Sheet("b", {}));
    EXPECT_EQ("<a/>", NodeXml(Root(TransformByXslText(Root(in).Get(), Sheet("x", {FileUrl(a)}))).Get()));
}

// An include written in an entity: the processor reads the entity's text in its place,
// the DOM keeps a node of its own for it. A cycle through one took the process down;
// an entity reference where includes stand is refused, naming the file.
TEST(XslGuard, EntityReferencesAmongIncludesAreRefused) {
    TempDir tmp;
    const std::string a = tmp.File("a.xsl"), b = tmp.File("b.xsl"), ent = tmp.File("inc.ent");
    const std::string include = "<xsl:include xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" href=\"a.xsl\"/>";
    WriteFile(ent, include);
    WriteFile(a, Sheet("a", {"b.xsl"}));
    const std::string body = std::string(kHead) + "&inc;<xsl:template match=\"/b\"><b/></xsl:template>" + kTail;
    const std::string refused =
        Cp1251(u8"Ссылка на сущность &inc; на верхнем уровне таблицы стилей XSL не поддерживается");
    const struct {
        std::string doctype;
    } cases[] = {
        {"<!DOCTYPE xsl:stylesheet [<!ENTITY inc '" + include + "'>]>"},
        {"<!DOCTYPE xsl:stylesheet [<!ENTITY inc SYSTEM \"" + FileUrl(ent) + "\">]>"},
    };
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    for (const auto& c : cases) {
        WriteFile(b, c.doctype + body);
        EXPECT_EQ(refused + ": " + b,
                  Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), Sheet("x", {FileUrl(a)})); }))
            << c.doctype;
        // In the stylesheet compiled from text.
        EXPECT_EQ(refused, Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), c.doctype + body); }))
            << c.doctype;
    }
    // An entity inside a template is no concern of the guard: the transformation runs (what
    // it makes of the entity is the processor's; Wine's leaves it out).
    const std::string inTemplate = "<!DOCTYPE xsl:stylesheet [<!ENTITY t 'x'>]>" + std::string(kHead) +
                                   "<xsl:template match=\"/a\"><a>&t;</a></xsl:template>" + kTail;
    const std::string made = NodeXml(Root(TransformByXslText(Root(in).Get(), inTemplate)).Get());
    EXPECT_TRUE(made == "<a>x</a>" || made == "<a/>") << made;
}

// An external document type: the processor applies its attribute defaults, the DOM the
// guard reads (Wine's) does not. A default xml:base or href on an include there sent the
// processor round a cycle the guard never saw, until the stack was gone.
TEST(XslGuard, ExternalDocumentTypeWithIncludesIsRefused) {
    TempDir tmp;
    CreateDirectoryA(tmp.File("sub").c_str(), nullptr);
    const std::string b = tmp.File("b.xsl"), dtd = tmp.File("d.dtd");
    const std::string doctype = "<!DOCTYPE xsl:stylesheet SYSTEM \"" + FileUrl(dtd) + "\">";
    WriteFile(tmp.File("a.xsl"), Sheet("a", {"b.xsl"}));
    WriteFile(tmp.File("sub\\x.xsl"), Sheet("x", {"../b.xsl"}));
    const std::string refused = Cp1251(
        u8"Внешнее определение типа документа в таблице стилей XSL с xsl:include или xsl:import не поддерживается");
    const struct {
        std::string dtd, b;
    } cases[] = {
        // x.xsl only under the default xml:base sub/.
        {"<!ATTLIST xsl:include xml:base CDATA \"sub/\">", doctype + Sheet("b", {"x.xsl"})},
        // The same behind a comment that holds the declaration's words.
        {"<!ATTLIST xsl:include xml:base CDATA \"sub/\">", "<!-- <!DOCTYPE b> -->" + doctype + Sheet("b", {"x.xsl"})},
        // The include's href only as a default.
        {"<!ATTLIST xsl:include href CDATA \"a.xsl\">",
         doctype + kHead + "<xsl:include/><xsl:template match=\"/b\"><b/></xsl:template>" + kTail},
    };
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    for (const auto& c : cases) {
        WriteFile(dtd, c.dtd);
        WriteFile(b, c.b);
        EXPECT_EQ(refused + ": " + b, Raised<MsxmlUtilsException>([&] {
                      TransformByXslText(Root(in).Get(), Sheet("t", {FileUrl(tmp.File("a.xsl"))}));
                  }))
            << c.dtd;
        EXPECT_EQ(refused, Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), c.b); })) << c.dtd;
    }
    // Without includes an external document type is no concern of the guard, nor is a
    // document type with an internal subset alone.
    WriteFile(dtd, "<!ATTLIST xsl:template priority CDATA \"1\">");
    WriteFile(b, doctype + Sheet("b", {}));
    WriteFile(tmp.File("c.xsl"), "<!DOCTYPE xsl:stylesheet [<!ENTITY t 'x'>]>" + Sheet("c", {FileUrl(b)}));
    EXPECT_EQ("<a/>",
              NodeXml(Root(TransformByXslText(Root(in).Get(), Sheet("a", {FileUrl(tmp.File("c.xsl"))}))).Get()));
}
