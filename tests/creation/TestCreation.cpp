// Object creation through the factory from component libraries that are not registered
// with the system: the test components are loaded by the paths the registry gives.
#include "LintraLib_TLB_PREPARED.h"
#include "LintraTestComp_h.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UGlobalMem.h"
#include "UHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using testsupport::Raised;
using testsupport::TempDir;

namespace {

// Builds a bootstrap XML that lists component libraries, obtains the factory from it, asks for
// objects by class path, CLSID or XML definition, and checks what comes back. A created object is
// identified by the module path or the attributes it reports; a failed call by the error text it
// leaves. Library loads, refusals, unloads and object releases are followed through a journal file
// named by an environment variable, which must be set before the first event of interest. The
// factory, the environment and the loaded libraries belong to the whole process, so what one test
// leaves behind can affect the next.
const char kDefinable[] = "{64BC2F07-5D62-4040-8C42-4D9762300980}";
const char kPlain[] = "{C75E1F6E-4769-4EF8-BD95-DABDBB3A7590}";
const char kFailing[] = "{09E037F1-1303-43E5-A469-3DDE28478C88}";
// The test component adds no class factory for this CLSID and has no special case for it, so the
// request fails at the class object. kFailing gets one step further: its class object exists but
// refuses to create an instance.
const char kUnserved[] = "{98F6A878-3C11-46B0-9938-57821773C686}";
const char kPlainB[] = "{188C55E6-06FE-4E7B-BCED-8914789E9D00}";

std::string Component(const std::string& file) { return testsupport::ExeDir() + "components\\" + file; }
const std::string& CompA() {
    static std::string p = Component("LintraTestComp.dll");
    return p;
}
const std::string& CompB() {
    static std::string p = Component("LintraTestCompB.dll");
    return p;
}

std::string FileEntry(const std::string& path, const std::string& alias, const std::string& extra = "") {
    return "<file alias=\"" + alias + "\"" + extra + ">" + path + "</file>";
}

// A bootstrap whose registry lists the given entries (and any other content).
std::string Bootstrap(const std::string& content) {
    return "<root><lintra id=\"LintraRegistry\">" + content + "</lintra></root>";
}

std::string StandardRegistry(const std::string& more = "") {
    return Bootstrap(FileEntry(CompA(), "TestComp") + FileEntry(CompB(), "TestCompB") + more);
}

GUID Guid(const char* text) {
    GUID g{};
    EXPECT_EQ(S_OK, IIDFromString(AnsiToWide(text).c_str(), &g)) << text;
    return g;
}

// The description a failed slot call left for the calling thread.
std::string Failure(HRESULT hr) {
    // A success is turned into a text that matches no expected message, so a call that should have
    // failed shows up as an ordinary mismatch.
    if (SUCCEEDED(hr)) return "<succeeded>";
    // OleCheck turns the failed result into an exception and Raised returns its message. Call this
    // on the same thread straight after the failed call, since another COM call may replace the
    // error information.
    return Raised([&] { OleCheck(hr); });
}

// A failure is reported but does not stop the test; the caller then gets an empty reference. The
// failure text is fetched only when the expectation fails, because the streamed operands are not
// evaluated otherwise.
ComRef<IUnknown> Create(ILintraFactory* f, const std::string& classPath) {
    ComRef<IUnknown> obj;
    BStr path(AnsiToWide(classPath));
    HRESULT hr = f->CreateObject(path.Get(), obj.Put());
    EXPECT_EQ(S_OK, hr) << classPath << ": " << Failure(hr);
    return obj;
}

std::string CreateFailure(ILintraFactory* f, const std::string& classPath) {
    ComRef<IUnknown> obj;
    BStr path(AnsiToWide(classPath));
    HRESULT hr = f->CreateObject(path.Get(), obj.Put());
    EXPECT_FALSE(obj);
    return Failure(hr);
}

// A text property of obj read through its interface I, or none when obj lacks I.
template <class I>
std::string TextOf(const ComRef<IUnknown>& obj, HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*), const char* none) {
    ComRef<I> intf = obj.Query<I>();
    if (!intf) return none;
    BStr text;
    EXPECT_EQ(S_OK, (intf.Get()->*get)(text.Put()));
    return WideToAnsi(text.Str());
}

// The object answers with the file name of the library whose code it runs, which shows which of
// the registered libraries served the request.
std::string PlainModule(const ComRef<IUnknown>& obj) {
    return TextOf<ITestPlain>(obj, &ITestPlain::get_Module, "<no ITestPlain>");
}

// Gives the attributes recorded by the last InitFromXML as "name=value" pairs joined by "|", in
// document order. It is empty for a definable object that was created without a definition.
std::string Seen(const ComRef<IUnknown>& obj) {
    return TextOf<ITestDefinable>(obj, &ITestDefinable::get_Seen, "<no ITestDefinable>");
}

// The attribute text "lintra-intf" carries for the factory f.
std::string IntfText(ILintraFactory* f) {
    // COM guarantees one fixed pointer per object only for IUnknown, so the factory is queried for
    // it before its address is turned into text.
    ComRef<IUnknown> identity;
    f->QueryInterface(IID_IUnknown, identity.PutVoid());
    return IntfToStr(identity.Get()) + ";" + std::to_string(GetCurrentProcessId());
}

std::string Xml(IXMLDOMNode* node) { return NodeXml(node); }

// Counts a line only once its "\r\n" is there: "load a\r\nunload b\r\n" gives two lines, and an
// unfinished tail is dropped. A journal that does not exist yet gives no lines. The component
// closes the file after each event, so it can be read while the libraries are still loaded.
std::vector<std::string> JournalLines(const std::string& file) {
    std::vector<std::string> lines;
    std::string text = FileExistsA(file) ? testsupport::ReadFile(file) : std::string();
    size_t start = 0;
    for (size_t eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
        lines.push_back(text.substr(start, eol - start));
    return lines;
}

// An environment variable for the scope of a test.
class TEnv {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; a literal
    // does. The components read the variable at the moment of an event, so a change takes effect
    // at once, even for a library already loaded.
    TEnv(const char* name, const std::string& value) : FName(name) { SetEnvironmentVariableA(name, value.c_str()); }
    // Deletes the variable and does not bring back a value it had before. Doing this again after
    // Clear changes nothing.
    ~TEnv() { SetEnvironmentVariableA(FName, nullptr); }
    void Clear() { SetEnvironmentVariableA(FName, nullptr); }

private:
    const char* FName;
};

}  // namespace

// The four spellings must all lead to the first library. The request by kPlainB then has no alias
// to go by, so the CLSID alone has to select the second library.
TEST(Creation, ClassPathInAnyLetterCaseAndBracedClsidTextCreateTheClass) {
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
    for (const char* name : {"TestComp.Plain", "testcomp.PLAIN", kPlain, "{c75e1f6e-4769-4ef8-bd95-dabdbb3a7590}"}) {
        ComRef<IUnknown> obj = Create(f.Get(), name);
        EXPECT_EQ(CompA(), PlainModule(obj)) << name;
    }
    ComRef<IUnknown> byClsid;
    ASSERT_EQ(S_OK, f->CreateObjectByCLSID(Guid(kPlainB), byClsid.Put()));
    EXPECT_EQ(CompB(), PlainModule(byClsid));
}

TEST(Creation, FailedRequestsNameWhatWasAsked) {
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
    const std::string a = CompA();
    const struct {
        const char* Request;
        std::string Message;
    } cases[] = {
        {"TestComp.Nothing", "TLintraFactory.CreateObject: Class path 'TestComp.Nothing' not found in Lintra registry"},
        // GUID text without braces is no CLSID text: the class-path message, not a parse error.
        {"C75E1F6E-4769-4EF8-BD95-DABDBB3A7590",
         "TLintraFactory.CreateObject: Class path 'C75E1F6E-4769-4EF8-BD95-DABDBB3A7590' not found in Lintra registry"},
        {"", "TLintraFactory.CreateObject: Class path '' not found in Lintra registry"},
        {"{00000000-1111-2222-3333-444455556666}",
         "TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = {00000000-1111-2222-3333-444455556666}"},
        {"TestComp.Unserved",
         "TLintraFactory.CreateObjectFromDll: Cannot get IClassFactory for object in " + a + ", CLSID = " + kUnserved},
        {"TestComp.Failing",
         "TLintraFactory.CreateObjectFromDll: Cannot create instance of object in " + a + ", CLSID = " + kFailing},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Message, CreateFailure(f.Get(), c.Request)) << c.Request;
}

TEST(Creation, LibrariesThatCannotServeFailWithTheirMessages) {
    TempDir dir;
    // A type library that is no loadable library, and a library without the entry point.
    std::string tlb = dir.File("classes.tlb");
    CopyFileA((testsupport::ExeDir() + "components\\LintraTestComp.tlb").c_str(), tlb.c_str(), FALSE);
    ASSERT_TRUE(FileExistsA(tlb));
    std::string noEntry = Component("LintraTestNoEntry.dll");
    ComRef<ILintraFactory> f =
        LintraFactory(Bootstrap(FileEntry(tlb, "Tlb", " has-tlb=\"yes\"") + FileEntry(noEntry, "NoEntry")));

    // The platform's own answer for loading that file.
    SetLastError(0);
    HMODULE probe = LoadLibraryExA(tlb.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD error = GetLastError();
    ASSERT_EQ(nullptr, probe);
    EXPECT_EQ("TLintraFactory.CreateObjectFromDll: Cannot load dll " + tlb + ", error: " + SysErrorMessage(error),
              CreateFailure(f.Get(), "Tlb.Plain"));
    EXPECT_EQ("TLintraFactory.CreateObjectFromDll: Cannot get DllGetClassObject from " + noEntry +
                  " for object with CLSID = " + kPlainB,
              CreateFailure(f.Get(), "NoEntry.Plain"));
}

TEST(Creation, AFailedLoadLeavesNoEntrySoALaterRequestLoadsTheLibrary) {
    TempDir dir;
    std::string journal = dir.File("journal.txt");
    TEnv journalVar("ORVEL_TESTCOMP_JOURNAL", journal);
    // Spelled in another letter case than the file, since the component compares the names without
    // regard to case. A match makes its DllMain return FALSE, which the loader reports as a failed
    // load. This works only if the library is not loaded yet: a second load of a mapped library
    // does not run the attach step again.
    TEnv refuse("ORVEL_TESTCOMP_REFUSE", "lintratestcomp.DLL");
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());

    std::string m = CreateFailure(f.Get(), "TestComp.Plain");
    std::string prefix = "TLintraFactory.CreateObjectFromDll: Cannot load dll " + CompA() + ", error: ";
    // Only the fixed beginning is compared, as the rest is the system's own text. If the message
    // is shorter than the prefix, substr returns all of it and the comparison fails normally.
    EXPECT_EQ(prefix, m.substr(0, prefix.size())) << m;
    EXPECT_GT(m.size(), prefix.size()) << "the system's text follows";
    EXPECT_EQ(nullptr, GetModuleHandleA(CompA().c_str()));

    refuse.Clear();
    ComRef<IUnknown> obj = Create(f.Get(), "TestComp.Plain");
    EXPECT_EQ(CompA(), PlainModule(obj));
    // One refusal followed by one load shows that the second request went to the loader again
    // instead of reusing the failed result.
    EXPECT_EQ((std::vector<std::string>{"refuse LintraTestComp.dll", "load LintraTestComp.dll"}),
              JournalLines(journal));
}

TEST(Creation, LibrariesLoadOnceAndUnloadLastFirstAfterTheNamedInterfacesAreGone) {
    TempDir dir;
    std::string journal = dir.File("journal.txt");
    TEnv journalVar("ORVEL_TESTCOMP_JOURNAL", journal);
    {
        ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
        EXPECT_EQ(nullptr, GetModuleHandleA(CompA().c_str())) << "nothing is loaded before the first creation";
        ComRef<IUnknown> first = Create(f.Get(), "TestComp.Plain");
        ComRef<IUnknown> second = Create(f.Get(), "TestComp.Definable");
        ComRef<IUnknown> third = Create(f.Get(), "TestCompB.Plain");
        // A second object from a library already in use; the journal must not show another "load"
        // for it.
        ComRef<IUnknown> fourth = Create(f.Get(), "TestComp.Plain");
        unsigned char isNew = 0;
        BStr keepA(L"keep-a"), keepB(L"keep-b");
        ASSERT_EQ(S_OK, f->SaveNamedIntf(keepA.Get(), first.Get(), &isNew));
        // The names hold the first and third objects. At the end of the block the locals go in
        // reverse order, so the fourth and then the second object are destroyed, while the two
        // named ones live on in the factory.
        ASSERT_EQ(S_OK, f->SaveNamedIntf(keepB.Get(), third.Get(), &isNew));
    }  // every reference of ours is gone: only the named ones remain
    EXPECT_NE(nullptr, GetModuleHandleA(CompA().c_str()));
    EXPECT_NE(nullptr, GetModuleHandleA(CompB().c_str()));
    // Must stand outside the block, where f no longer holds the factory. The named objects have to
    // be released before their libraries are unloaded, because their destructors are code inside
    // those libraries.
    ASSERT_TRUE(FreeLintraFactory());  // the last reference: the factory is destroyed

    EXPECT_EQ(nullptr, GetModuleHandleA(CompA().c_str()));
    EXPECT_EQ(nullptr, GetModuleHandleA(CompB().c_str()));
    std::vector<std::string> lines = JournalLines(journal);
    // Two loads, four releases and two unloads. The count is asserted, not just expected, because
    // the sort below addresses entries 4 and 5 and needs them to exist.
    ASSERT_EQ(8u, lines.size());
    // Destruction: the named interfaces first (in whatever order the table keeps), then
    // the libraries, last loaded first.
    std::sort(lines.begin() + 4, lines.begin() + 6);
    // Sorting the two named releases puts "LintraTestComp.dll" before "LintraTestCompB.dll", since
    // '.' precedes 'B'. The other entries keep their journal order, which is what is being tested.
    EXPECT_EQ((std::vector<std::string>{
                  "load LintraTestComp.dll",
                  "load LintraTestCompB.dll",
                  "release LintraTestComp.dll Plain",      // fourth
                  "release LintraTestComp.dll Definable",  // second
                  "release LintraTestComp.dll Plain",      // named "keep-a"
                  "release LintraTestCompB.dll Plain",     // named "keep-b"
                  "unload LintraTestCompB.dll",
                  "unload LintraTestComp.dll",
              }),
              lines);
}

TEST(Creation, DefinitionAttributesExistOnlyWhileTheObjectInitialises) {
    TempDir dir;
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
    const std::string intf = IntfText(f.Get());
    const std::string folder = dir.Path();
    const struct {
        const char* Definition;
        bool Fails;
        std::string SeenDuring;  // the attributes InitFromXML saw
    } cases[] = {
        {"<obj class=\"TestComp.Definable\" color=\"red\"/>", false,
         "class=TestComp.Definable|color=red|base-path=" + folder + "|lintra-intf=" + intf},
        {"<obj class=\"TestComp.Definable\" fail=\"1\"/>", true,
         "class=TestComp.Definable|fail=1|base-path=" + folder + "|lintra-intf=" + intf},
        // An existing base path is kept as it is and not removed.
        {"<obj base-path=\"C:\\given\" class=\"TestComp.Definable\"/>", false,
         "base-path=C:\\given|class=TestComp.Definable|lintra-intf=" + intf},
        {"<obj base-path=\"C:\\given\" class=\"TestComp.Definable\" fail=\"yes\"/>", true,
         "base-path=C:\\given|class=TestComp.Definable|fail=yes|lintra-intf=" + intf},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string file = dir.File("def" + std::to_string(++n) + ".xml");
        testsupport::WriteFile(file, c.Definition);
        // Loaded from a file because the expected base path is the folder of the definition's
        // file.
        TXMLDocument doc = LoadDOMDocumentFromFile(file);
        TXMLNode root = OwnerDocumentElement(doc.Query<IXMLDOMNode>().Get());
        // Taken before the call and compared after it, for successes and failures alike: whatever
        // the factory adds for the initialisation must be gone, and a base path that was given
        // must still be there.
        const std::string before = Xml(root.Get());

        ComRef<IUnknown> obj;
        // An empty class path leaves the choice of the class to the definition's own class
        // attribute.
        BStr none(L"");
        HRESULT hr = f->CreateObjectFromXMLNode(root.Get(), none.Get(), obj.Put());
        if (c.Fails) {
            // On failure there is no object left to ask, so the component puts the attributes it
            // saw into its error message.
            EXPECT_EQ("TDefinable.InitFromXML: failure requested; seen " + c.SeenDuring, Failure(hr));
            EXPECT_FALSE(obj);
        } else {
            ASSERT_EQ(S_OK, hr) << Failure(hr);
            EXPECT_EQ(c.SeenDuring, Seen(obj));
        }
        EXPECT_EQ(before, Xml(root.Get())) << c.Definition;
    }
}

TEST(Creation, XmlDefinitionsNeedAClassThatIsDefinable) {
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
    // The platform's text for the refused query.
    std::string noInterface = OleErrorText(E_NOINTERFACE);
    const struct {
        const char* Xml;
        std::string Message;
    } cases[] = {
        {"<obj class=\"TestComp.Plain\"/>",
         "TLintraFactory.CreateObjectFromXMLNode: Cannot query IXMLDefinable from object TestComp.Plain, error: " +
             noInterface},
        {"<obj/>", "TLintraFactory.CreateObjectFromXMLNode: Attribute @class not found or empty in xml definition"},
        {"<obj class=\"  \"/>",
         "TLintraFactory.CreateObjectFromXMLNode: Attribute @class not found or empty in xml definition"},
        {"<obj class=\"No.Such\"/>",
         "TLintraFactory.CreateObjectFromXMLNode: Cannot found CLSID for ClassPathOrCLSID No.Such"},
        {"<obj class=\"{00000000-1111-2222-3333-444455556666}\"/>",
         "TLintraFactory.CreateObjectByCLSID: Cannot find dll for CLSID = {00000000-1111-2222-3333-444455556666}"},
    };
    for (const auto& c : cases) {
        ComRef<IUnknown> obj;
        BStr xml(AnsiToWide(c.Xml));
        EXPECT_EQ(c.Message, Failure(f->CreateObjectFromXMLStr(xml.Get(), obj.Put()))) << c.Xml;
        EXPECT_FALSE(obj);
    }
    // Text that does not parse: the parse report after the operation's name.
    ComRef<IUnknown> obj;
    BStr broken(L"<obj class=");
    std::string m = Failure(f->CreateObjectFromXMLStr(broken.Get(), obj.Put()));
    std::string expected =
        "TLintraFactory.CreateObjectFromXMLStr: " + Raised([] { LoadDOMDocumentFromString("<obj class="); });
    EXPECT_EQ(expected, m);

    // The same plain class is created by its class path, and a definition names a
    // definable class by CLSID text or through the caller's class path.
    EXPECT_TRUE(Create(f.Get(), "TestComp.Plain"));
    BStr byClsid(AnsiToWide(std::string("<obj class=\"") + kDefinable + "\"/>"));
    ASSERT_EQ(S_OK, f->CreateObjectFromXMLStr(byClsid.Get(), obj.Put()));
    EXPECT_NE(std::string::npos, Seen(obj).find("class=" + std::string(kDefinable)));
    TXMLDocument doc = LoadDOMDocumentFromString("<obj class=\"TestComp.Plain\"/>");
    TXMLNode root = OwnerDocumentElement(doc.Query<IXMLDOMNode>().Get());
    BStr given(L"TestComp.Definable");
    ASSERT_EQ(S_OK, f->CreateObjectFromXMLNode(root.Get(), given.Get(), obj.Put()));
    EXPECT_EQ(0u, Seen(obj).find("class=TestComp.Plain|")) << "the caller's class wins over @class";
}

TEST(Creation, XmlFileByPathOrAliasAndXPathIntoTheRegistry) {
    TempDir dir;
    std::string defs = dir.File("defs.xml");
    testsupport::WriteFile(defs, "<obj class=\"TestComp.Definable\" from=\"file\"/>");
    std::string mounted = dir.File("mounted.xml");
    testsupport::WriteFile(mounted, "<obj class=\"TestComp.Definable\" from=\"mount\"/>");
    ComRef<ILintraFactory> f =
        LintraFactory(StandardRegistry(FileEntry(defs, "Defs.Main") +
                                       "<objects><obj name=\"a\" class=\"TestComp.Definable\" from=\"registry\"/>"
                                       "<held><mount src=\"" +
                                       mounted + "\"/></held></objects>"));
    const std::string intf = IntfText(f.Get());

    for (const std::string& name : {std::string("Defs.Main"), std::string("defs.MAIN"), defs}) {
        ComRef<IUnknown> obj;
        BStr arg(AnsiToWide(name));
        HRESULT hr = f->CreateObjectFromXMLFile(arg.Get(), obj.Put());
        ASSERT_EQ(S_OK, hr) << name << ": " << Failure(hr);
        EXPECT_EQ("class=TestComp.Definable|from=file|base-path=" + dir.Path() + "|lintra-intf=" + intf, Seen(obj));
    }
    ComRef<IUnknown> obj;
    BStr unknown(L"No.Such.Alias");
    EXPECT_EQ(
        "TLintraFactory.CreateObjectFromXMLFile: File \"No.Such.Alias\" not exists and not found by "
        "GetFileSpecByAlias",
        Failure(f->CreateObjectFromXMLFile(unknown.Get(), obj.Put())));

    ComRef<IUnknown> registryUnk;
    ASSERT_EQ(S_OK, f->GetRegistryNode(registryUnk.Put()));
    TXMLNode registry = registryUnk.Query<IXMLDOMNode>();
    ASSERT_TRUE(registry);
    const std::string before = Xml(registry.Get());
    BStr found(L"objects/obj[@name='a']");
    ASSERT_EQ(S_OK, f->CreateObjectFromXPath(found.Get(), obj.Put()));
    EXPECT_EQ(0u, Seen(obj).find("name=a|class=TestComp.Definable|from=registry|base-path=")) << Seen(obj);
    EXPECT_EQ(before, Xml(registry.Get())) << "the registry gets its definition back unchanged";
    // A definition brought in by a mount: the mounted element is the definition.
    BStr held(L"objects/held");
    HRESULT hr = f->CreateObjectFromXPath(held.Get(), obj.Put());
    ASSERT_EQ(S_OK, hr) << Failure(hr);
    EXPECT_EQ("class=TestComp.Definable|from=mount|base-path=" + dir.Path() + "|lintra-intf=" + intf, Seen(obj));
    // What the XPath selects must be an element.
    BStr attribute(L"objects/obj/@name");
    EXPECT_EQ("Interface not supported", Failure(f->CreateObjectFromXPath(attribute.Get(), obj.Put())));
    BStr missing(L"objects/obj[@name='zz']");
    EXPECT_EQ("TLintraFactory.CreateObjectFromXPath: XPath 'objects/obj[@name='zz']' not found in Lintra registry",
              Failure(f->CreateObjectFromXPath(missing.Get(), obj.Put())));
}

TEST(Creation, RegistrationFailuresEndInitialisationAndPublishNothing) {
    TempDir dir;
    std::string copy = dir.File("LintraTestCopy.dll");
    // The copy has another path but carries the same type library, so its first class already
    // collides with the one registered from the original.
    ASSERT_TRUE(CopyFileA(CompA().c_str(), copy.c_str(), FALSE));
    // A library without a type library (".dll": "@has-tlb" defaults to true).
    std::string noTlb = testsupport::ExeDir() + "foreign\\lintra_foreign.dll";
    const struct {
        std::string Files;
        std::string Message;
    } cases[] = {
        {FileEntry(CompA(), "TestComp") + FileEntry(copy, "Copy"),
         std::string("TLintraFactory.InitDllFile: Duplicated CLSID ") + kDefinable +
             " (class Definable) is found at loading " + copy},
        {FileEntry(CompA(), "TestComp") + FileEntry(noTlb, "NoTlb"),
         "TLintraFactory.InitDllFile: Cannot get type library from file " + noTlb + ", specified in Lintra registry"},
    };
    for (const auto& c : cases) {
        std::string xml = Bootstrap(c.Files);
        EXPECT_EQ(c.Message, Raised([&] { LintraFactory(xml); }));
        // The factory must not stay reachable after a failed initialisation; otherwise a later
        // caller could obtain one with only part of its registry.
        EXPECT_FALSE(IsLintraFactoryLoaded());
    }
    // Without "@has-tlb" the same library is only a file of the registry.
    ComRef<ILintraFactory> f = LintraFactory(Bootstrap(FileEntry(noTlb, "NoTlb", " has-tlb=\"no\"")));
    long count = 0;
    ASSERT_EQ(S_OK, f->GetFileCount(&count));
    EXPECT_EQ(1, count);
}

TEST(Creation, AModuleThatKnowsOnlyTheSlotTableCreatesThroughThePublishedFactory) {
    ComRef<ILintraFactory> f = LintraFactory(StandardRegistry());
    TModuleHandle foreign(LoadLibraryA((testsupport::ExeDir() + "foreign\\lintra_foreign.dll").c_str()));
    ASSERT_TRUE(foreign);
    using Fn = HRESULT (*)(const wchar_t*, const wchar_t*, wchar_t*, int);
    // The cast through void* avoids a compiler warning about unrelated function types. Nothing
    // checks the signature, so Fn must match the exported function exactly.
    auto call = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(foreign.Get(), "ForeignCreateAndEcho")));
    ASSERT_NE(nullptr, call);
    wchar_t out[512];
    // The last argument is the size of the buffer in characters, not bytes. The first may be a
    // class path or, as in the next call, the XML of a definition.
    EXPECT_EQ(S_OK, call(L"TestCompB.Plain", L"hi", out, 512));
    EXPECT_EQ(L"Plain says: hi", std::wstring(out));
    EXPECT_EQ(S_OK, call(L"<obj class=\"TestComp.Definable\"/>", L"there", out, 512));
    EXPECT_EQ(L"Definable says: there", std::wstring(out));
    // On failure the same buffer carries the error text instead of the echo.
    EXPECT_EQ(E_UNEXPECTED, call(L"TestComp.Nothing", L"", out, 512));
    EXPECT_EQ(L"TLintraFactory.CreateObject: Class path 'TestComp.Nothing' not found in Lintra registry",
              std::wstring(out));
}
