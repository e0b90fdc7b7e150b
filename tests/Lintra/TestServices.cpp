// The factory's services through ILintraFactory: named interfaces, file records, the
// public key's precondition, the design-mode answer.
#include "RegistryFixture.h"

#include "UHandle.h"
#include "UStream.h"

#include <climits>

using namespace registrytest;
using testsupport::Cp1251;

namespace {

// Returns true when the name was not in the table yet. The flag starts at 7, which the factory has
// no reason to write, so a call that left it alone would read as true and fail the checks that
// expect false. A failed HRESULT becomes an exception in OleCheck, so the flag is read only after
// success.
bool Save(ILintraFactory* f, const std::string& name, IUnknown* intf) {
    unsigned char isNew = 7;
    OleCheck(f->SaveNamedIntf(BStr(AnsiToWide(name)).Get(), intf, &isNew));
    return isNew != 0;
}

// The returned pointer is borrowed: the local reference is released on return, so it stays usable
// only while the table still holds the entry. It is null when nothing is stored under the name.
IUnknown* Load(ILintraFactory* f, const std::string& name, bool& found) {
    ComRef<IUnknown> intf;
    unsigned char flag = 7;
    OleCheck(f->LoadNamedIntf(BStr(AnsiToWide(name)).Get(), intf.Put(), &flag));
    found = flag != 0;
    return intf.Get();  // the table keeps its own reference
}

bool Delete(ILintraFactory* f, const std::string& name) {
    unsigned char existed = 7;
    OleCheck(f->DeleteNamedIntf(BStr(AnsiToWide(name)).Get(), &existed));
    return existed != 0;
}

}  // namespace

TEST(Services, NamedInterfacesAreOneNameWhateverTheLetterCase) {
    // Declared outside the block so that they outlive the factory and their counts can still be
    // read after it is gone.
    testsupport::CountedUnknown a, b, c, d;
    {
        ComRef<ILintraFactory> f = TLintraFactory::Create();
        // Starts as true, so the check below passes only if the lookup really cleared it.
        bool found = true;
        EXPECT_EQ(nullptr, Load(f.Get(), "x", found));
        EXPECT_FALSE(found);
        EXPECT_FALSE(Delete(f.Get(), "x"));

        struct Case {
            std::string first, second;
            testsupport::CountedUnknown *one, *two;
        } cases[] = {
            {Cp1251(u8"Имя"), Cp1251(u8"ИМЯ"), &a, &b},  // Cyrillic letters of the user's locale
            {"Name", "nAME", &c, &d},
        };
        // In the first round a goes from 1 reference to 2 when saved; saving b under the other
        // spelling brings a back to 1 and b to 2, and the call reports the name as already known.
        for (const Case& k : cases) {
            EXPECT_TRUE(Save(f.Get(), k.first, k.one));
            EXPECT_EQ(2, k.one->refs);
            EXPECT_FALSE(Save(f.Get(), k.second, k.two));
            EXPECT_EQ(1, k.one->refs) << "the replaced interface is released";
            EXPECT_EQ(2, k.two->refs);
            EXPECT_EQ(k.two, Load(f.Get(), k.first, found));
            EXPECT_TRUE(found);
        }
        // A third spelling, all lower case, removes the entry made by the first two.
        EXPECT_TRUE(Delete(f.Get(), Cp1251(u8"имя")));
        EXPECT_EQ(1, b.refs);
        EXPECT_FALSE(Delete(f.Get(), Cp1251(u8"Имя")));
        EXPECT_EQ(nullptr, Load(f.Get(), Cp1251(u8"Имя"), found));
        EXPECT_FALSE(found);
        // Deleting the Cyrillic name left the other entry alone, so d is still held when the
        // factory goes away.
        EXPECT_EQ(2, d.refs);
    }
    EXPECT_EQ(1, d.refs) << "the factory releases its named interfaces";
}

TEST(Services, FileInfoByIndexInRegistryOrderAndOutOfBounds) {
    TApp app;
    app.Put("z.xml");
    app.Put("a.xml");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    // z.xml is listed before a.xml, so index 0 tells registry order from alphabetical order.
    ASSERT_EQ("", Init(f.Get(), app.Registry("<lintra id=\"LintraRegistry\"><file ver=\"\">z.xml</file>"
                                             "<file cache-xml=\"0\">a.xml</file></lintra>")
                                    .Get()));
    TLintraFileRecord first = FileAt(f.Get(), 0);
    EXPECT_EQ(app.File("z.xml"), first.FileSpec);
    // The entry has no alias attribute, so the file name as written in the registry serves as
    // alias.
    EXPECT_EQ("z.xml", first.Alias);
    EXPECT_EQ("no version info", first.Version);
    EXPECT_FALSE(first.CacheXml);
    // Two files make 0 and 1 the valid indexes, so 2 is the first one past the end; the extremes
    // catch index arithmetic that overflows.
    for (long index : {-1L, 2L, 3L, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)}) {
        TLintraFileInfo info = {};
        // Must come back as 0, which shows that the flag is written on the failing path too.
        unsigned char given = 7;
        HRESULT hr = f->GetFileInfo(index, &info, &given);
        EXPECT_EQ(E_UNEXPECTED, hr) << index;
        EXPECT_EQ(0, given) << index;
        EXPECT_EQ(nullptr, info.FileSpec);
        // The message contains the index, which the bare E_UNEXPECTED code could not supply, so
        // the factory's own error text has to reach OleCheck.
        EXPECT_EQ(Format("TLintraFactory.GetFileInfo: index %ld out of bounds", index),
                  testsupport::Raised([&] { OleCheck(hr); }));
    }
}

TEST(Services, RegistryNodeIsNullBeforeTheFirstInitialisation) {
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ComRef<IUnknown> node;
    EXPECT_EQ(S_OK, f->GetRegistryNode(node.Put()));
    EXPECT_FALSE(node);
    EXPECT_EQ(0, FileCount(f.Get()));
}

TEST(Services, PublicKeyNeedsAHolderAndThePacker) {
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    std::string m = testsupport::Raised([&] { OleCheck(f->GetPublicKey(nullptr)); });
    // A position of 0 means the message begins with this text; the source line number after it is
    // left open.
    EXPECT_EQ(0u, m.find("Assertion failure (ULintra.cpp, line ")) << m;
    TMemoryStream stream;
    // With a stream given, the precondition holds and the failure comes from further inside,
    // reported under the method's name.
    m = testsupport::Raised([&] { OleCheck(f->GetPublicKey(&stream)); });
    EXPECT_EQ(0u, m.find("TLintraFactory.GetPublicKey: ")) << m;
}

TEST(Services, NotInDesignMode) {
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    for (int i = 0; i < 2; ++i) {
        unsigned char value = 7;
        EXPECT_EQ(S_OK, f->IsDesignMode(&value));
        EXPECT_EQ(0, value);
    }
}

TEST(Services, AModuleThatKnowsOnlyTheSlotTableReachesTheServicesOfThePublishedFactory) {
    TApp app;
    app.Put("loader.ini");
    app.Put("data\\table.xml", "<table/>");
    ComRef<ILintraFactory> f = LintraFactory(
        "<application><lintra id=\"LintraRegistry\" unpacked-version=\"4.0.0.1\"><file ver=\"4.0.0.1\" "
        "alias=\"Loader\">" +
        app.File("loader.ini") + "</file><file alias=\"Table\" cache-xml=\"1\">" + app.File("data\\table.xml") +
        "</file></lintra></application>");
    // The module below finds this published factory; it has no factory code of its own.
    TModuleHandle foreign(LoadLibraryA((testsupport::ExeDir() + "..\\creation\\foreign\\lintra_foreign.dll").c_str()));
    ASSERT_TRUE(foreign);
    using Fn = HRESULT (*)(const wchar_t*, const char*, const wchar_t*, wchar_t*, int);
    // Nothing checks this signature against the DLL's export, so Fn has to be kept in step with it
    // by hand.
    auto services = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(foreign.Get(), "ForeignServices")));
    ASSERT_NE(nullptr, services);
    wchar_t out[1024];
    const std::wstring table = AnsiToWide(app.File("data\\table.xml"));
    // The aliases are passed in other letter case than the registry's Table and Loader. In the
    // expected text, 8000FFFF is E_UNEXPECTED for index 2, the first beyond the two files.
    ASSERT_EQ(S_OK, services(L"TABLE", "loader", L"Foreign", out, 1024));
    EXPECT_EQ(
        L"count=2; first=Loader|4.0.0.1|0; beyond=8000FFFF|TLintraFactory.GetFileInfo: index 2 out of "
        L"bounds; alias=" +
            table + L"; version=4.0.0.1; saved=1; design=0",
        std::wstring(out));
    // What the other module saved is in the one table of the process, under any letter case.
    bool found = false;
    IUnknown* saved = Load(f.Get(), "FOREIGN", found);
    EXPECT_TRUE(found);
    ComRef<IUnknown> node;
    OleCheck(f->GetRegistryNode(node.Put()));
    // COM guarantees one pointer per object only for IUnknown, so the node is queried for it
    // before comparing.
    EXPECT_EQ(node.Query<IUnknown>().Get(), saved);
    EXPECT_TRUE(Delete(f.Get(), "foreign"));
}

TEST(Services, WithoutTheFactorysAccessTheLayersBelowUseOnlyAPublishedFactory) {
    // Nothing in this process has asked LintraFactory: the XML services' road to the
    // factory is not installed, as in a module without the factory's code.
    EXPECT_EQ("LintraFactory(): the component factory is not available in this module",
              testsupport::Raised([] { FileSpecByAlias("Data"); }));
    TApp app;
    app.Put("a.xml");
    ComRef<ILintraFactory> f = TLintraFactory::Create();
    ASSERT_EQ("", Init(f.Get(),
                       app.Registry("<lintra id=\"LintraRegistry\"><file alias=\"Data\">a.xml</file></lintra>").Get()));
    // Creating and initialising the factory does not publish it; this call does, and the alias
    // lookups below depend on it.
    SaveLintraFactory(f.Get());
    EXPECT_EQ(app.File("a.xml"), FileSpecByAlias("data"));
    EXPECT_EQ(Cp1251(u8"По алиасу \"Нет\" не найдено записей в Lintra-реестре"),
              testsupport::Raised([] { FileSpecByAlias(Cp1251(u8"Нет")); }));
}
