// One configuration value with N ini variable references, each naming its own key of one
// small ini file (most keys missing, so they expand to nothing): the expansion against
// the bare reads of the same N references, which every expansion has to do (each read
// opens the file anew), in the same run.
#include "BenchTiming.h"
#include "UIniFile.h"
#include "UVars.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Reference(const std::string& file, int i) { return file + ":Main\\K" + std::to_string(i); }

}  // namespace

int main() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string folder = tmp;
    const std::string file = "orvel-bench-vars.ini";
    const std::string path = folder + file;
    std::string ini = "[Main]\r\n";
    for (int i = 0; i < 10; ++i) ini += "K" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    WriteIniString(path, "Main", "K0", "v0");
    for (int i = 1; i < 10; ++i) WriteIniString(path, "Main", "K" + std::to_string(i), "v" + std::to_string(i));

    std::printf("%8s %12s %12s %8s\n", "refs", "expand s", "reads s", "ratio");
    double first = 0, last16 = 0, last32 = 0;
    for (int n : {2000, 4000, 8000, 16000, 32000}) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "${" + Reference(file, i) + "};";
        size_t length = 0;
        double expand = BestSeconds([&] { length = SubstIniVars(text, folder).size(); }, 3);
        double reads = BestSeconds([&] {
            std::string v;
            for (int i = 0; i < n; ++i) ReadIniVar(Reference(file, i), folder, v);
        }, 3);
        std::printf("%8d %12.3f %12.3f %8.2f   (%zu bytes out)\n", n, expand, reads, expand / reads, length);
        if (n == 2000) first = expand;
        if (n == 16000) last16 = expand;
        if (n == 32000) last32 = expand;
    }
    std::printf("16000 refs / 2000 refs: x%.1f (linear: x8, limit x10); 32000 refs: %.3f s (limit 1 s)\n",
                last16 / first, last32);
    DeleteFileA(path.c_str());
    return 0;
}
