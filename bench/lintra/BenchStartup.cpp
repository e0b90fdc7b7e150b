// Factory start-up from registries of 1,000 and 10,000 file entries against the least any
// start-up must do with them (the lean reference): load the same registry, read each
// "file" element's text and check once that the file exists. Both run in the same
// process, on the same files, alternated.
#include "BenchFactory.h"
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "ULintra.h"
#include "UFileUtils.h"
#include "UHandle.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// An application folder with n component files in folders of 100, and its registry: a
// loader.ini with the installed version (so no file needs a check), half of the files
// with a version, half with an explicit alias, a few cached XML documents.
std::string MakeApp(int n) {
    std::string dir = BenchTempFolder(Format("orvbench%d", n).c_str());
    std::string files;
    BenchWrite(dir + "loader.ini", "[Loader]\r\n");
    files += "<file ver=\"5.2.0.17\">loader.ini</file>\n";
    for (int i = 0; i < n; ++i) {
        std::string folder = Format("mod%03d", i / 100);
        CreateDirectoryA((dir + folder).c_str(), nullptr);
        bool xml = i % 250 == 0;
        std::string name = folder + Format("\\part%05d.%s", i, xml ? "xml" : "dat");
        BenchWrite(dir + name, xml ? "<part/>" : "data");
        files += "<file";
        if (i % 2) files += Format(" alias=\"Part%d\"", i);
        if (i % 2 == 0) files += " ver=\"1.0.0.1\"";
        if (xml) files += " cache-xml=\"1\"";
        files += ">" + name + "</file>\n";
    }
    BenchWrite(dir + "app.xml", "<application><lintra id=\"LintraRegistry\" unpacked-version=\"5.2.0.17\">\n" + files +
                                    "</lintra></application>");
    return dir;
}

// The lean reference: the DOM load, each file element's text, one existence check.
int LeanReference(const std::string& dir) {
    TXMLNode registry = BenchRegistryOf(dir);
    TXMLNodeList files;
    static_cast<void>(FindNodes(registry.Get(), "file", &files));  // none: an empty list
    long count = 0;
    files->get_length(&count);
    int present = 0;
    for (long i = 0; i < count; ++i) {
        TXMLNode file;
        files->get_item(i, file.Put());
        BStr text;
        file->get_text(text.Put());
        if (GetFileAttributesA((dir + BstrToAnsi(text.Get())).c_str()) != INVALID_FILE_ATTRIBUTES) ++present;
    }
    return present;
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    double factorySeconds[2] = {0, 0};
    const int sizes[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        const int n = sizes[k];
        std::string dir = MakeApp(n);
        int present = 0;
        long registered = 0;
        // The two alternate, best of five each: a shared machine's load then weighs on both.
        double reference = 1e30, factory = 1e30;
        for (int round = 0; round < 5; ++round) {
            reference = std::min(reference, BestSeconds([&] { present = LeanReference(dir); }, 1));
            factory = std::min(factory, BestSeconds([&] { registered = BenchStartFactory(dir); }, 1));
        }
        factorySeconds[k] = factory;
        BenchRemoveTree(dir);
        std::printf(
            "%5d files: factory start-up %.3f s, lean reference %.3f s: x%.2f (goal <= 1.5)  [%d present, %ld "
            "registered]\n",
            n, factory, reference, factory / reference, present, registered);
    }
    std::printf("10,000 against 1,000 files: x%.2f (goal <= 10.5)\n", factorySeconds[1] / factorySeconds[0]);
    CoUninitialize();
    return 0;
}
