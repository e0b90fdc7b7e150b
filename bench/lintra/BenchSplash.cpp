// The splash window's cost: the factory's start-up over 2,000 files with the registry's
// "show-splash" against the same start-up without it, alternating in one process under
// a virtual display (run by `make bench` in one of its own). Every start-up with the
// splash makes its window anew, as the one start-up of a process does.
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "ULintra.h"
#include "USplashForm.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kFiles = 2000;

// An application folder with kFiles files (in folders of 100) and two registries of
// them, with and without the splash.
std::string MakeApp() {
    std::string dir = BenchTempFolder("orvsplash");
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        std::string folder = Format("mod%02d", i / 100);
        CreateDirectoryA((dir + folder).c_str(), nullptr);
        std::string name = folder + Format("\\part%04d.dat", i);
        BenchWrite(dir + name, "data");
        files += "<file>" + name + "</file>\n";
    }
    BenchWrite(dir + "plain.xml", "<application><lintra id=\"LintraRegistry\">\n" + files + "</lintra></application>");
    BenchWrite(dir + "splash.xml",
               "<application><lintra id=\"LintraRegistry\" show-splash=\"1\">\n" + files + "</lintra></application>");
    return dir;
}

long StartFactory(const std::string& registryFile) {
    TXMLDocument doc = LoadDOMDocumentFromFile(registryFile);
    TXMLNode registry = GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
    ComRef<ILintraFactory> factory = TLintraFactory::Create();
    ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory, __uuidof(IXMLDefinable));
    OleCheck(definable->InitFromXML(registry.Get()));
    long count = 0;
    OleCheck(factory->GetFileCount(&count));
    return count;
}

bool SplashWindowMade() { return testsupport::ProcessWindow(kSplashFormClassName, kSplashFormCaption) != nullptr; }

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string dir = MakeApp();
    long plainCount = StartFactory(dir + "plain.xml"), splashCount = StartFactory(dir + "splash.xml");
    if (!SplashWindowMade()) {
        std::printf("bench_splash_display: no splash window could be made (this benchmark needs a display)\n");
        BenchRemoveTree(dir);
        return 2;
    }
    // Alternating, best of seven each: a shared machine's load then weighs on both.
    double plain = 1e30, splash = 1e30;
    for (int round = 0; round < 7; ++round) {
        plain = std::min(plain, BestSeconds([&] { plainCount = StartFactory(dir + "plain.xml"); }, 1));
        USplashForm_Finalize();  // the window goes: the next start-up makes its own
        splash = std::min(splash, BestSeconds([&] { splashCount = StartFactory(dir + "splash.xml"); }, 1));
    }
    BenchRemoveTree(dir);
    std::printf(
        "%d files: start-up with the splash %.4f s, without %.4f s: x%.3f (goal <= 1.1)  [%ld and %ld "
        "registered]\n",
        kFiles, splash, plain, splash / plain, splashCount, plainCount);
    USplashForm_Finalize();
    CoUninitialize();
    return 0;
}
