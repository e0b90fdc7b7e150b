// The document cache: files marked "cache-xml" parsed once by the factory's
// initialisation and served as fresh copies; everything else read from disk.
#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UComUtils.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

using testsupport::Raised;
using testsupport::Root;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Value(const TXMLDocument& doc) { return GetNodeValueDef(Root(doc).Get(), "@v", ""); }

bool HasFile(const TXMLDocument& doc) {
    std::string name;
    return GetDocumentFileName(Root(doc).Get(), name);
}

// An application folder whose registry knows a cached file, a plain one and a cached one
// with a "doc-path" of its own; the factory is published from it.
struct CachedApp {
    TempDir dir;
    std::string cfg = dir.File("cfg.xml"), plain = dir.File("plain.xml"), other = dir.File("other.xml"),
                located = dir.File("located.xml");
    CachedApp() {
        WriteFile(cfg, "<cfg v=\"start\"><f>rel.txt</f></cfg>");
        WriteFile(plain, "<plain v=\"start\"/>");
        WriteFile(other, "<other v=\"disk\"/>");
        CreateDirectoryA(dir.File("sub").c_str(), nullptr);
        WriteFile(located,
                  "<loc doc-path=\"" + dir.Path() + "\"><f>rel.txt</f><g base-path=\"sub\\\">rel.txt</g></loc>");
        WriteFile(dir.File("registry.xml"),
                  "<application><lintra id=\"LintraRegistry\">"
                  "<file cache-xml=\"1\" alias=\"Cfg\">cfg.xml</file>"
                  "<file alias=\"Plain\">plain.xml</file>"
                  "<file cache-xml=\"yes\" alias=\"Located\">located.xml</file>"
                  "</lintra></application>");
    }
    void Publish() { LintraFactory("<mount src=\"" + dir.File("registry.xml") + "\"/>"); }
};

}  // namespace

TEST(XmlCache, BeforeTheFactoryIsPublishedEveryFileComesFromDisk) {
    CachedApp app;
    ASSERT_FALSE(IsLintraFactoryLoaded());
    TXMLDocument doc = LoadDOMDocumentFromCache(app.cfg);
    EXPECT_TRUE(HasFile(doc));
    EXPECT_FALSE(IsLintraFactoryLoaded());  // the request did not create one
}

TEST(XmlCache, CachedFileKeepsItsStartUpContent) {
    CachedApp app;
    app.Publish();
    WriteFile(app.cfg, "<cfg v=\"edited\"/>");
    WriteFile(app.plain, "<plain v=\"edited\"/>");
    WriteFile(app.other, "<other v=\"edited\"/>");
    EXPECT_EQ("start", Value(LoadDOMDocumentFromCache(app.cfg)));
    EXPECT_EQ("start", Value(LoadDOMDocumentFromCache("cfg")));  // by alias as well
    // Registered without "cache-xml", or not registered at all: from disk, every time.
    EXPECT_EQ("edited", Value(LoadDOMDocumentFromCache(app.plain)));
    EXPECT_EQ("edited", Value(LoadDOMDocumentFromCache(app.other)));
    EXPECT_TRUE(HasFile(LoadDOMDocumentFromCache(app.plain)));
    // A mount of the cached file works on the start-up content.
    WriteFile(app.dir.File("main.xml"), "<r><h><mount src=\"cfg.xml\"/></h></r>");
    TXMLDocument main = LoadDOMDocumentFromFile(app.dir.File("main.xml"));
    EXPECT_EQ("start", GetNodeValueDef(ResolveMount(Root(main).Get(), "h").Get(), "@v", ""));
}

TEST(XmlCache, EveryRequestGetsItsOwnCopyWithoutAFile) {
    CachedApp app;
    app.Publish();
    TXMLDocument a = LoadDOMDocumentFromCache(app.cfg), b = LoadDOMDocumentFromCache(app.cfg);
    SetNodeAttribute(Root(a).Get(), "v", "changed");
    EXPECT_EQ("start", Value(b));
    EXPECT_EQ("start", Value(LoadDOMDocumentFromCache(app.cfg)));  // the cached element is untouched
    // No file URL: relative names resolve against "doc-path", else the application folder.
    EXPECT_FALSE(HasFile(a));
    EXPECT_EQ(GetAppFolder() + "rel.txt", GetNodePath(Root(a).Get(), "f", ""));
    TXMLDocument loc = LoadDOMDocumentFromCache(app.located);
    EXPECT_EQ(app.dir.File("rel.txt"), GetNodePath(Root(loc).Get(), "f", ""));
    EXPECT_EQ(app.dir.File("sub\\rel.txt"), GetNodePath(Root(loc).Get(), "g", ""));  // "base-path" against "doc-path"
}

TEST(XmlCache, LostEntryIsReported) {
    CachedApp app;
    app.Publish();
    ComRef<ILintraFactory> f = LintraFactory();
    unsigned char existed = 0;
    OleCheck(f->DeleteNamedIntf(BStr(L"Cfg").Get(), &existed));
    ASSERT_EQ(1, existed);
    EXPECT_EQ("LoadDOMDocumentFromCache: LoadNamedIntf(Cfg) failed",
              Raised([&] { LoadDOMDocumentFromCache(app.cfg); }));
}

namespace {
DWORD WINAPI RequestFromCache(void* file) {
    LoadDOMDocumentFromCache(*static_cast<std::string*>(file));
    return 0;
}
}  // namespace

TEST(XmlCache, AfterTheFactoryIsFreedTheRequestMeetsItsFreedState) {
    CachedApp app;
    app.Publish();
    ASSERT_TRUE(FreeLintraFactory());
    EXPECT_TRUE(IsLintraFactoryLoaded());
    // The factory's access ends a thread that asks a freed factory.
    EXPECT_EQ(1u, testsupport::ExitCodeOfThread(&RequestFromCache, &app.cfg));
}

TEST(XmlCache, StylesheetByAliasIsReadAnewNotFromTheCache) {
    TempDir dir;
    auto sheet = [](const char* attr) {
        return std::string(
                   "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                   "<xsl:template match=\"/p\"><q ") +
               attr + "=\"{.}\"/></xsl:template></xsl:stylesheet>";
    };
    WriteFile(dir.File("style.xsl"), sheet("first"));
    WriteFile(dir.File("p.xml"), "<p>${mode=full}</p>");
    WriteFile(dir.File("registry.xml"),
              "<application><lintra id=\"LintraRegistry\">"
              "<file alias=\"Style\" cache-xml=\"1\">style.xsl</file>"
              "</lintra></application>");
    LintraFactory("<mount src=\"" + dir.File("registry.xml") + "\"/>");
    WriteFile(dir.File("main.xml"), "<r><h><mount src=\"p.xml\" params=\"mode=short\" xsl=\"Style\"/></h></r>");
    TXMLDocument main = LoadDOMDocumentFromFile(dir.File("main.xml"));
    EXPECT_EQ("<q first=\"short\"/>", NodeXml(ResolveMount(Root(main).Get(), "h").Get()));
    WriteFile(dir.File("style.xsl"), sheet("second"));
    EXPECT_EQ("<q second=\"short\"/>", NodeXml(ResolveMount(Root(main).Get(), "h").Get()));
}
