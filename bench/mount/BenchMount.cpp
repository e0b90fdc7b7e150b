// Mounting a file the factory keeps in its document cache against mounting the same
// content read from disk; and filling mount parameters over a 1 MB document against
// parsing that document and against one plain replacement pass over it. All in one run.
#include "BenchTiming.h"
#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UMountParams.h"
#include "UStrCore.h"

#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so its content is complete on disk before anything loads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TXMLNode Root(const TXMLDocument& doc) {
    ComRef<IXMLDOMElement> e;
    doc->get_documentElement(e.Put());
    return e.Query<IXMLDOMNode>();
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    // The process id keeps runs that overlap out of each other's folder.
    const std::string dir = std::string(tmp) + "orvel-bench-mount-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);

    int rc = 0;
    try {
        // Configuration files of 20 and of 2,000 elements, each once cached and once not.
        const int sizes[] = {20, 2000};
        // For n = 20 the registry lists cached20.xml with cache-xml set and disk20.xml without it,
        // both with the same content, and main.xml mounts them under c20 and d20, so the holder's
        // name picks the source to be timed.
        std::string registry = "<application><lintra id=\"LintraRegistry\">", main = "<r>";
        for (int n : sizes) {
            std::string cfg = "<cfg>";
            for (int i = 0; i < n; ++i)
                cfg += "<item id=\"" + std::to_string(i) + "\" path=\"lib\\part" + std::to_string(i) +
                       ".dll\">value</item>";
            cfg += "</cfg>";
            const std::string c = "cached" + std::to_string(n) + ".xml", d = "disk" + std::to_string(n) + ".xml";
            Write(dir + c, cfg);
            Write(dir + d, cfg);
            registry += "<file cache-xml=\"1\">" + c + "</file><file>" + d + "</file>";
            main += "<c" + std::to_string(n) + "><mount src=\"" + c + "\"/></c" + std::to_string(n) + "><d" +
                    std::to_string(n) + "><mount src=\"" + d + "\"/></d" + std::to_string(n) + ">";
        }
        Write(dir + "registry.xml", registry + "</lintra></application>");
        Write(dir + "main.xml", main + "</r>");
        // The factory takes its registry by mounting that file, so registry.xml has to be written
        // before this call.
        LintraFactory("<mount src=\"" + dir + "registry.xml\"/>");
        TXMLDocument doc = LoadDOMDocumentFromFile(dir + "main.xml");
        TXMLNode root = Root(doc);
        for (int n : sizes) {
            // That makes 2,000 x 20 = 40,000 elements for the small file and 200 x 2,000 = 400,000
            // for the large one, so times compare within a size, not between the two.
            const int mounts = n > 100 ? 200 : 2000;
            auto mountAll = [&](const std::string& holder) {
                for (int i = 0; i < mounts; ++i) ResolveMount(root.Get(), holder);
            };
            double cached = BestSeconds([&] { mountAll("c" + std::to_string(n)); }, 3);
            double disk = BestSeconds([&] { mountAll("d" + std::to_string(n)); }, 3);
            std::printf(
                "mount of a file of %d elements, %d times: cached %.3f s, from disk %.3f s, cached/disk x%.2f\n", n,
                mounts, cached, disk, cached / disk);
        }

        // 1 MB of XML with placeholders of both forms and ini variables among them.
        std::string big = "<doc>";
        // The size is tested before each element is added, so the text ends a little above
        // 1,048,576 bytes, by at most one element and the closing tag.
        for (int i = 0; big.size() < (1u << 20); ++i)
            big += "<e n=\"" + std::to_string(i) + "\" mode=\"${mode}\" kind=\"${kind=plain}\" title=\"${t=Отчёт " +
                   std::to_string(i) + "}\" login=\"${user.ini:User\\Login}\">text of the element</e>";
        big += "</doc>";
        // Of these names, mode and kind occur in the text, while x matches no placeholder there.
        const std::string params = "mode=short;kind=full;x=1";
        std::string filled;
        double subst = BestSeconds([&] { filled = SubstMountParamsText(big, params); }, 3);
        // The unfilled text is parsed: its placeholders stand inside attribute values, so it is
        // well-formed as it is.
        double parse = BestSeconds([&] { LoadDOMDocumentFromString(big); }, 3);
        double plain = BestSeconds([&] { filled = ReplaceAllNoCase(big, "${mode}", "short"); }, 3);
        std::printf(
            "substitution over %u bytes (3 items): %.3f s; parsing it %.3f s (subst/parse x%.2f); "
            "one plain case-insensitive replacement %.3f s (subst/plain x%.2f)\n",
            static_cast<unsigned>(big.size()), subst, parse, subst / parse, plain, subst / plain);
    } catch (const std::exception& e) {
        std::printf("bench_mount failed: %s\n", e.what());
        rc = 1;
    }
    // These names follow from the sizes 20 and 2,000 above; another size needs its two files added
    // here, since RemoveDirectoryA removes only an empty folder.
    for (const char* f : {"cached20.xml", "disk20.xml", "cached2000.xml", "disk2000.xml", "registry.xml", "main.xml"})
        DeleteFileA((dir + f).c_str());
    RemoveDirectoryA(dir.c_str());
    return rc;
}
