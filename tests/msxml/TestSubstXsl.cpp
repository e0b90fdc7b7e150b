// Mount parameters and XSL transformation through the real DOM component.
#include "MSXML2_TLB_PREPARED.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"
#include "URegExpr.h"

#include <gtest/gtest.h>

using testsupport::Cp1251;
using testsupport::Raised;
using testsupport::Root;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The text of <p>...</p> after substitution.
std::string Filled(const std::string& inner, const std::string& params) {
    TXMLDocument doc = LoadDOMDocumentFromString("<p>" + inner + "</p>");
    return NodeText(SubstMountParams(Root(doc).Get(), params).Get());
}

const char kIdentity[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" encoding=\"windows-1251\"/>"
    "<xsl:template match=\"/|@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
    "</xsl:template></xsl:stylesheet>";

}  // namespace

TEST(MountParams, SubstitutionTable) {
    struct Case {
        const char* text;
        const char* params;
        const char* expect;
    };
    const Case cases[] = {
        {"${mode} ${mode=full}", "mode=short", "short short"},
        // Blanks and empty items: "mode " (with its space) fills nothing.
        {"${mode} ${mode=full} ${x}", " ;mode = short; ; ;x=1 ", "${mode} full 1"},
        // The plain form ignores letter case, the form with a default does not.
        {"${mode} ${mode=full}", "Mode=short", "short full"},
        {"${MODE}", "mode=short", "short"},
        // A name given twice: its first value.
        {"${m} ${m=a}", "m=1;M=2", "1 1"},
        // Defaults with a space or Cyrillic letters are never filled, always taken.
        {u8"${title=Мой отчёт}", "title=X", u8"Мой отчёт"},
        {u8"${t=Ёлка ёж} ${u=x}", "", u8"Ёлка ёж x"},
        // A default outside the second class leaves the placeholder as written.
        {"${a=1,2} ${b=}", "", "${a=1,2} "},
        {"${mode=full}", "", "full"},
        // Characters of the name keep their meaning in the expression.
        {"${a.b=x} ${aXb=y} ${a.b}", "a.b=V", "V V V"},
        {"${ab=x} ${aab=y} ${b=z}", "a*b=V", "V V V"},
        // A name that backtracking engines choke on.
        {"${aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa=q}", "(a*)*c=V", "q"},
        // Ini variables pass untouched.
        {"${user.ini:User\\Login}", "mode=short", "${user.ini:User\\Login}"},
        // Values are not escaped.
        {"${v}", "v=a>b", "a>b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp1251(c.expect), Filled(Cp1251(c.text), c.params)) << c.text << " with " << c.params;
}

TEST(MountParams, BadValueOrNameIsAnError) {
    // "<" in a value breaks the markup: the parse report.
    EXPECT_EQ(0u, Raised<MsxmlUtilsException>([] { Filled("${v}", "v=<"); }).find("errorCode: -"));
    // A name that is no valid expression.
    EXPECT_EQ("Invalid regular expression \"(\\$\\{a(b\\=)([\\w|\\.|\\:|\\/|\\-]*)(\\})\": missing \")\" at position 1",
              Raised<ERegExprError>([] { Filled("${x}", "a(b=1"); }));
}

TEST(MountParams, LongPlaceholdersInAMountedFile) {
    TempDir tmp;
    // 9,000 name characters crashed the process once; a megabyte must work as well.
    for (size_t n : {size_t(9000), size_t(1) << 20}) {
        std::string name(n, 'n');
        WriteFile(tmp.File("p.xml"), "<p>${" + name + "=full} ${" + name + "}</p>");
        WriteFile(tmp.File("main.xml"),
                  "<r><a><mount src=\"p.xml\" params=\"mode=short\"/></a><b><mount src=\"p.xml\"/></b></r>");
        TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
        for (const char* q : {"a", "b"})
            EXPECT_EQ("full ${" + name + "}", NodeText(ResolveMount(Root(doc).Get(), q).Get())) << n;
    }
}

TEST(MountParams, ParameterisedMountCarriesItsFolder) {
    TempDir tmp;
    WriteFile(tmp.File("p.xml"), "<p>${mode=full}</p>");
    WriteFile(tmp.File("main.xml"),
              "<r><a><mount src=\"p.xml\" params=\"mode=short\"/></a><b><mount src=\"p.xml\"/></b></r>");
    TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
    TXMLNode a = ResolveMount(Root(doc).Get(), "a");
    EXPECT_EQ("short", NodeText(a.Get()));
    EXPECT_EQ(tmp.Path(), GetNodeValue(a.Get(), "@doc-path"));
    EXPECT_EQ("full", NodeText(ResolveMount(Root(doc).Get(), "b").Get()));
}

TEST(Xsl, TransformsWithCyrillicText) {
    TXMLDocument in = LoadDOMDocumentFromString(Cp1251(u8"<a k=\"Привет, Ёж\"><b/></a>"));
    TXMLDocument out = TransformByXslText(Root(in).Get(), kIdentity);
    EXPECT_EQ(Cp1251(u8"Привет, Ёж"), GetNodeValue(Root(out).Get(), "@k"));
    EXPECT_TRUE(NodeExists(Root(out).Get(), "b"));
    VARIANT_BOOL preserve = VARIANT_TRUE;
    out->get_preserveWhiteSpace(&preserve);
    EXPECT_EQ(VARIANT_FALSE, preserve);
}

TEST(Xsl, StylesheetErrorsAndNonXmlOutput) {
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    const std::string broken = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    EXPECT_EQ(Cp1251(u8"Не удалось загрузить xml \"") + broken + Cp1251(u8"\". Возможно, он содержит ошибки."),
              Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), broken); }));
    const std::string text =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\">plain text</xsl:template></xsl:stylesheet>";
    EXPECT_EQ(0u, Raised<MsxmlUtilsException>([&] { TransformByXslText(Root(in).Get(), text); }).find("errorCode: -"));
    EXPECT_EQ(Cp1251(u8"По алиасу \"no-style\" не найдено записей в Lintra-реестре"),
              Raised([&] { TransformByXslFile(Root(in).Get(), "no-style"); }));
}

TEST(Xsl, Assertions) {
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    EXPECT_EQ(0u, Raised<EAssertionFailed>([] {
                      CreateXslTemplate("", false);
                  }).find("Assertion failure (MSXML2_TLB_PREPARED.cpp, line "));
    EXPECT_EQ(0u, Raised<EAssertionFailed>([] {
                      CreateXslProcessor("");
                  }).find("Assertion failure (libXSLHelper_TLB_Prepared.cpp, line "));
    ComRef<IXSLProcessor> p = CreateXslProcessor(kIdentity);
    EXPECT_EQ(0u, Raised<EAssertionFailed>([&] { TransformNode(nullptr, Root(in).Get()); }).find("Assertion failure"));
    EXPECT_EQ(0u, Raised<EAssertionFailed>([&] { TransformNode(p.Get(), nullptr); }).find("Assertion failure"));
}

TEST(Xsl, HelperOnlyForTheExactDeclaration) {
    TXMLDocument in = LoadDOMDocumentFromString("<a/>");
    // Single quotes: no helper is asked for, the stylesheet works.
    std::string single = kIdentity;
    single.insert(single.find(" xmlns:xsl"), " xmlns:HelpObj='urn:help-object'");
    EXPECT_TRUE(NodeExists(Root(TransformByXslText(Root(in).Get(), single)).Get(), "/a"));
    // Double quotes: the helper is created through the factory; this test's registry
    // has no helper component, so the factory's refusal comes back unchanged.
    std::string dbl = kIdentity;
    dbl.insert(dbl.find(" xmlns:xsl"), " xmlns:HelpObj=\"urn:help-object\"");
    std::string m = Raised([&] { CreateXslProcessor(dbl); });
    EXPECT_NE(std::string::npos, m.find("TLintraFactory.")) << m;
}

TEST(Xsl, MountedTransformationInlineAndByAlias) {
    TempDir tmp;
    WriteFile(tmp.File("p.xml"), "<p><item>${mode=full}</item></p>");
    std::string sheet =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/p\"><q><xsl:attribute name=\"v\"><xsl:value-of select=\"item\"/>"
        "</xsl:attribute></q></xsl:template></xsl:stylesheet>";
    WriteFile(tmp.File("main.xml"), "<r><h><mount src=\"p.xml\" params=\"mode=short\" xsl=\" \">" + sheet +
                                        "</mount></h><n><mount src=\"p.xml\" xsl=\"no-such\"/></n></r>");
    TXMLDocument doc = LoadDOMDocumentFromFile(tmp.File("main.xml"));
    // Parameters are filled before the stylesheet sees the node.
    TXMLNode q = ResolveMount(Root(doc).Get(), "h");
    // "doc-path" was written before the transformation, which did not copy it.
    EXPECT_EQ("<q v=\"short\"/>", NodeXml(q.Get()));
    EXPECT_EQ(Cp1251(u8"По алиасу \"no-such\" не найдено записей в Lintra-реестре"),
              Raised([&] { ResolveMount(Root(doc).Get(), "n"); }));
}
