// What loading one of our modules does: nothing but keeping its unit table. After
// LoadLibrary, before any call, no unit has started, OLE is not initialised on the loading
// thread and no library beyond the module's own imports was loaded; the first call starts
// the units in the table's order, and FreeLibrary stops them in the reverse order. Each
// row runs on a thread of its own, which starts without COM.
#include "TestSupport.h"
#include "UHandle.h"
#include "UUnits.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string WinPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

// The names of the libraries the module's file imports (its import directory).
std::vector<std::string> ImportsOf(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    auto at = [&](size_t offset) { return bytes.data() + offset; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(dos->e_lfanew));
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].SizeOfRawData)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return 0;
    };
    std::vector<std::string> names;
    const DWORD dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(offsetOf(dir))); d->Name; ++d)
        names.push_back(at(offsetOf(d->Name)));
    return names;
}

std::set<HMODULE> LoadedModules() {
    HMODULE modules[1024];
    DWORD bytes = 0;
    EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
    return std::set<HMODULE>(modules, modules + bytes / sizeof(HMODULE));
}

// "not initialised", or the apartment's type.
std::string Apartment() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    if (hr == CO_E_NOTINITIALIZED) return "not initialised";
    if (FAILED(hr)) return "error";
    return type == APTTYPE_MTA ? "MTA" : "STA";
}

struct TObserved {
    std::vector<std::string> AfterLoad;  // journal lines after LoadLibrary
    std::string ApartmentAfterLoad, ApartmentAfterCall;
    std::vector<std::string> NewModules;  // loaded by LoadLibrary beside the module itself
    HRESULT CanUnloadBeforeCall = E_FAIL;
    HRESULT FirstCall = S_OK;
    std::vector<std::string> Journal;  // after the first call and FreeLibrary
};

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TObserved LoadCallAndFree(const std::string& path, const std::string& journal) {
    TObserved seen;
    // The module's own imports first: what the loader brings with it is not our doing.
    for (const std::string& name : ImportsOf(path)) LoadLibraryA(name.c_str());
    const std::set<HMODULE> before = LoadedModules();

    TModuleHandle owner(LoadLibraryA(path.c_str()));
    HMODULE module = owner.Get();
    if (!module) {
        seen.FirstCall = HRESULT_FROM_WIN32(GetLastError());
        return seen;
    }
    seen.AfterLoad = Lines(journal);
    seen.ApartmentAfterLoad = Apartment();
    for (HMODULE m : LoadedModules()) {
        if (before.count(m) || m == module) continue;
        char name[MAX_PATH] = {};
        GetModuleFileNameA(m, name, sizeof name);
        seen.NewModules.push_back(name);
    }
    auto canUnload =
        reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    auto getClassObject = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    seen.CanUnloadBeforeCall = canUnload();
    void* object = reinterpret_cast<void*>(1);
    seen.FirstCall = getClassObject(GUID_NULL, IID_IClassFactory, &object);
    seen.ApartmentAfterCall = Apartment();
    owner.Reset();
    seen.Journal = Lines(journal);
    return seen;
}

std::vector<std::string> StartThenStop(const std::string& module, const std::vector<std::string>& units) {
    std::vector<std::string> lines;
    for (const std::string& u : units) lines.push_back(module + " start " + u);
    for (auto u = units.rbegin(); u != units.rend(); ++u) lines.push_back(module + " stop " + *u);
    return lines;
}

}  // namespace

TEST(ComModule, LoadingStartsNothingTheFirstCallStartsTheUnitsAndUnloadingStopsThem) {
    struct Case {
        const char* path;
        const char* name;
        std::vector<std::string> units;  // in start-up order
        const char* apartmentAfterCall;  // the module that hosts browser controls initialises OLE
    } cases[] = {
        {ORVEL_ORVELLIB_PATH,
         "OrvelLib.dll",
         {"COM server support", "browser-control support", "UBasicCont", "UComUtils", "UFileVer", "UCRC32Calc",
          "UConsoleUtils", "USplashForm", "ULintra", "LintraLib_TLB_PREPARED", "UOrvel"},
         "STA"},
        {ORVEL_XSLHELPER_PATH,
         "XSLHelper.dll",
         {"COM server support", "USplashForm", "ULintra", "LintraLib_TLB_PREPARED", "libXSLHelper_TLB_Prepared"},
         "not initialised"},
        {ORVEL_PACKERLIB_PATH, "PackerLib.dll", {"COM server support", "UPacker"}, "not initialised"},
        {ORVEL_DEMOLIB_PATH, "DemoLib.dll", {"COM server support", "DemoLib"}, "not initialised"},
    };
    testsupport::TempDir dir("orvunits");
    for (const Case& c : cases) {
        const std::string journal = dir.File(std::string(c.name) + ".journal");
        testsupport::WriteFile(journal, "");
        SetEnvironmentVariableA(kUnitJournalVariable, journal.c_str());
        TObserved seen;
        std::thread([&] { seen = LoadCallAndFree(WinPath(c.path), journal); }).join();
        SetEnvironmentVariableA(kUnitJournalVariable, nullptr);

        EXPECT_EQ(std::vector<std::string>(), seen.AfterLoad) << c.name;
        EXPECT_EQ("not initialised", seen.ApartmentAfterLoad) << c.name;
        EXPECT_EQ(std::vector<std::string>(), seen.NewModules) << c.name;
        // A module that never started has no server object: it may go.
        EXPECT_EQ(S_OK, seen.CanUnloadBeforeCall) << c.name;
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, seen.FirstCall) << c.name;
        EXPECT_EQ(c.apartmentAfterCall, seen.ApartmentAfterCall) << c.name;
        EXPECT_EQ(StartThenStop(c.name, c.units), seen.Journal) << c.name;
    }
}
