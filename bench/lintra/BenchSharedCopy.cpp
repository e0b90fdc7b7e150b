// A steady start-up (nothing changed at the source) of a 200-file application: with a
// folder source and with a web source against the same start-up without a source, in the
// same process, alternated, best of several. The folder's distributives are versioned
// (a size and time look for each distributive and its side file); the web source is the
// nginx that make bench starts (ORVEL_BENCH_WEB_ROOT and ORVEL_BENCH_WEB_URL), serving
// unversioned distributives, which a first start-up copies unverified, and the index; the
// steady start-up reads the summary of validators that the first one wrote.
#include "BenchFactory.h"
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "UDist.h"
#include "UDistIndex.h"
#include "UFileUtils.h"
#include "UWebSource.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kFiles = 200;

std::string Env(const char* name) {
    char buf[2048];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

// The application folder <base>\bin\ with kFiles files (versioned or not) and its local
// distributives in <base>\.dist\; the source's copies in source\.dist\ (when given) with
// the same bytes and last-write times. The registry names source (or none).
std::string MakeApp(const std::string& base, bool versioned, const std::string& source, const std::string& sourceDir,
                    TDistIndex* index) {
    const std::string bin = base + "bin\\";
    CheckDirAccess(bin);
    BenchWrite(bin + "loader.ini", "[Loader]\r\n");
    std::string files = "<file ver=\"5.2.0.17\" no-check-dist=\"1\">loader.ini</file>\n";
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = Format("part%03d.dat", i);
        const std::string ver = versioned ? "1.0.0.1" : "";
        BenchWrite(bin + name, "data");
        // Distributive names are relative to the application folder (the benchmark's own).
        const std::string local = MakeDistFileName(bin + name, ver);
        const std::string rel = local.substr(GetDefaultDistDir().size() + 6);
        CheckDirAccess(ExtractFilePath(local));
        BenchWrite(local, std::string(20000, static_cast<char>('a' + i % 26)));
        if (!sourceDir.empty()) {
            CheckDirAccess(ExtractFilePath(sourceDir + ".dist\\" + rel));
            CopyFileA(local.c_str(), (sourceDir + ".dist\\" + rel).c_str(), FALSE);
        }
        if (index) (*index)[EncodeUrlPath(rel)] = "20000 " + Format("%08x", i);
        files += versioned ? "<file ver=\"" + ver + "\">" + name + "</file>\n" : "<file>" + name + "</file>\n";
    }
    const std::string shared = source.empty() ? "" : "<shared-path>" + source + "</shared-path>";
    BenchWrite(bin + "app.xml", "<application><lintra id=\"LintraRegistry\" unpacked-version=\"5.2.0.17\">\n" + shared +
                                    files + "</lintra></application>");
    return bin;
}

// The start-up with its copy lines kept off the console (in lines, when given).
void StartUp(const std::string& bin, std::string* lines = nullptr) {
    const std::string file = bin + "out.txt";
    {
        testsupport::StdRedirect sink(STD_OUTPUT_HANDLE, lines ? file : std::string("NUL"));
        BenchStartFactory(bin);
    }
    if (lines) *lines = ReadFileBytes(file);
}

// How many of the start-up's lines say a local copy is current (OEM text).
int CurrentLines(const std::string& bin) {
    std::string lines;
    StartUp(bin, &lines);
    const std::string mark = "\": \xAD\xA5 \xAA\xAE\xAF\xA8\xE0\xE3\xA5\xAC";  // ": не копируем" in OEM 866
    int n = 0;
    for (size_t p = 0; (p = lines.find(mark, p)) != std::string::npos; p += mark.size()) ++n;
    return n;
}

// Best of rounds of each, alternated; prints the ratio.
void Compare(const char* what, const std::string& plain, const std::string& sourced, double goal) {
    const int current = CurrentLines(sourced);
    double base = 1e30, with = 1e30;
    for (int round = 0; round < 7; ++round) {
        base = std::min(base, BestSeconds([&] { StartUp(plain); }, 1));
        with = std::min(with, BestSeconds([&] { StartUp(sourced); }, 1));
    }
    std::printf(
        "%d files, steady start-up with %s %.4f s, without a source %.4f s: x%.2f (goal <= %.1f)  [%d of %d "
        "current]\n",
        kFiles, what, with, base, with / base, goal, current, kFiles);
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Below the benchmark's folder: distributive names are relative to it.
    const std::string root = GetExeFolder() + "orvbenchsrc\\";
    {
        // Folder: versioned distributives, the source's with the local ones' times.
        const std::string plain = MakeApp(root + "plain\\", true, "", "", nullptr);
        const std::string sourceDir = root + "source\\";
        CreateDirectoryA(sourceDir.c_str(), nullptr);
        const std::string sourced =
            MakeApp(root + "folder\\", true, ExcludeTrailingBackslash(sourceDir), sourceDir, nullptr);
        Compare("a folder source", plain, sourced, 1.1);
    }
    const std::string webRoot = Env("ORVEL_BENCH_WEB_ROOT"), webUrl = Env("ORVEL_BENCH_WEB_URL");
    if (webRoot.empty() || webUrl.empty()) {
        std::printf("web source: not measured (make bench starts the web server)\n");
    } else {
        const std::string plain = MakeApp(root + "plainw\\", false, "", "", nullptr);
        TDistIndex index;
        const std::string web = AddPathDelimiter(webRoot);
        const std::string sourced = MakeApp(root + "web\\", false, webUrl, web, &index);
        BenchWrite(web + ".dist\\index.txt", FormatDistIndex(index));
        StartUp(sourced);  // the first: each distributive copied once, with its validators
        Compare("a web source", plain, sourced, 1.3);
        BenchRemoveTree(web + ".dist\\");
    }
    BenchRemoveTree(root);
    BenchRemoveTree(GetDefaultDistDir() + ".dist\\orvbenchsrc\\");
    DeleteFileA((GetDefaultDistDir() + ".dist\\index.txt").c_str());
    DeleteFileA((GetDefaultDistDir() + ".dist\\index.txt.origin").c_str());
    DeleteFileA((GetDefaultDistDir() + ".dist\\" + TWebSource::kValidatorsSummary).c_str());
    CoUninitialize();
    return 0;
}
