// One configuration value with N ini variable references, each naming its own key of one
// small ini file (most keys missing, so they expand to nothing): the expansion against
// the bare reads of the same N references, which every expansion has to do, and against
// reading the file anew for each reference (what every read cost before parsed files were
// kept), in the same run. The file was written before the run, as ini files are before a
// start-up (one written in the last two seconds is read anew every time).
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "UHandle.h"
#include "UIniFile.h"
#include "UVars.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Reference(const std::string& file, int i) { return file + ":Main\\K" + std::to_string(i); }

void SetWriteTimeHourAgo(const std::string& path) {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    ULARGE_INTEGER v{{t.dwLowDateTime, t.dwHighDateTime}};
    v.QuadPart -= 3600 * 10000000ULL;
    t = FILETIME{v.LowPart, v.HighPart};
    TFileHandle h(
        CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    SetFileTime(h.Get(), nullptr, nullptr, &t);
}

int Bench() {
    const TBenchFolder dir("orvel-bench-vars");  // goes with the ini file, also on a failure
    const std::string folder = dir.Path();
    const std::string file = "orvel-bench-vars.ini";
    const std::string path = folder + file;
    for (int i = 0; i < 10; ++i) WriteIniString(path, "Main", "K" + std::to_string(i), "v" + std::to_string(i));
    SetWriteTimeHourAgo(path);

    // Reading anew per reference, once over 2,000 references.
    const int kAnew = 2000;
    double anew = BestSeconds(
                      [&] {
                          for (int i = 0; i < kAnew; ++i)
                              TImprovedMemIniFile(path).ReadString("Main", "K" + std::to_string(i), "");
                      },
                      1) /
                  kAnew;

    std::printf("%8s %12s %12s %8s %14s\n", "refs", "expand s", "reads s", "ratio", "anew s (est.)");
    double first = 0, last16 = 0, last32 = 0;
    for (int n : {2000, 4000, 8000, 16000, 32000}) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "${" + Reference(file, i) + "};";
        size_t length = 0;
        double expand = BestSeconds([&] { length = SubstIniVars(text, folder).size(); }, 3);
        double reads = BestSeconds(
            [&] {
                std::string v;
                for (int i = 0; i < n; ++i) static_cast<void>(ReadIniVar(Reference(file, i), folder, v));  // timed only
            },
            3);
        std::printf("%8d %12.3f %12.3f %8.2f %14.3f   (x%.1f faster; %zu bytes out)\n", n, expand, reads,
                    expand / reads, anew * n, anew * n / expand, length);
        if (n == 2000) first = expand;
        if (n == 16000) last16 = expand;
        if (n == 32000) last32 = expand;
    }
    std::printf("16000 refs / 2000 refs: x%.1f (linear: x8, limit x10); 32000 refs: %.3f s (limit 1 s)\n",
                last16 / first, last32);
    return 0;
}

}  // namespace

int main() { return BenchMain(Bench); }
