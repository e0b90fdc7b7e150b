// The tools' own cost against what they cannot avoid, in one process, on the same files:
//   manifest of 200 files (1 MB each) against reading and CRC-ing each file once;
//   lint of a registry of 10,000 files against the factory's start-up over it;
//   lint of a registry with one attribute of 100 MB (refused by the tag scan before the
//   XML parser sees it) against reading that file once.
#include "BenchFactory.h"
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "ShaCrcUnit.h"
#include "UCommandLine.h"
#include "UFileUtils.h"
#include "ULintra.h"
#include "UStream.h"

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The verbs' lines go to a file while they are timed: the console is no part of the work
// (nor is Wine's NUL device, which costs a server call per write).
int RunQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    std::fflush(stdout);
    char tmp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH, tmp);
    const std::string sink = std::string(tmp) + Format("orvbench-out-%lu.txt", GetCurrentProcessId());
    const int saved = _dup(1), nul = _open(sink.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, 0600);
    _dup2(nul, 1);
    int code = -1;
    try {
        code = distpack::RunCommandLine(static_cast<int>(argv.size()), argv.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "distpack: %s\n", e.what());
    }
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(nul);
    _close(saved);
    DeleteFileA(sink.c_str());
    return code;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void Manifest() {
    const std::string dir = BenchTempFolder("orvmanifest");
    std::vector<std::string> files;
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int i = 0; i < 200; ++i) {
        const std::string name = dir + Format("part%03d.%s", i, i % 10 ? "dat" : "xml");
        data[0] = static_cast<char>(i);
        BenchWrite(name, data);
        files.push_back(name);
    }
    uint32_t sum = 0;
    int code = -1;
    double reference = 1e30, manifest = 1e30;
    // Alternating, best of five each: a shared machine's load weighs on both.
    for (int round = 0; round < 5; ++round) {
        reference = std::min(reference, BestSeconds(
                                            [&] {
                                                for (const std::string& f : files) {
                                                    TFileStream s(f, TFileMode::OpenRead);
                                                    sum += OpenFileCRC32(s.Handle(), s.GetSize());
                                                }
                                            },
                                            1));
        manifest = std::min(manifest, BestSeconds([&] { code = RunQuietly({"distpack", "manifest", dir}); }, 1));
    }
    BenchRemoveTree(dir);
    std::printf(
        "manifest of 200 files of 1 MB: %.3f s, reading and CRC once %.3f s: x%.2f (goal <= 1.2)  [exit %d, "
        "%08X]\n",
        manifest, reference, Ratio(manifest, reference), code, sum);
}

// A clean registry of n files in folders of 100: aliases on half of them, a few cached
// XML documents with their figures.
std::string MakeApp(int n) {
    const std::string dir = BenchTempFolder(Format("orvlint%d", n).c_str());
    std::string files;
    for (int i = 0; i < n; ++i) {
        const std::string folder = Format("mod%03d", i / 100);
        CreateDirectoryA((dir + folder).c_str(), nullptr);
        const bool xml = i % 250 == 0;
        const std::string name = folder + Format("\\part%05d.%s", i, xml ? "xml" : "dat");
        const std::string bytes = xml ? "<part/>" : "data";
        BenchWrite(dir + name, bytes);
        files += "<file";
        if (i % 2) files += Format(" alias=\"Part%d\"", i);
        if (xml)
            files += Format(" cache-xml=\"1\" file-size=\"%u\" file-crc=\"$%08X\"", static_cast<unsigned>(bytes.size()),
                            FileCRC32(dir + name));
        files += ">" + name + "</file>\n";
    }
    BenchWrite(dir + "app.xml", "<application><lintra id=\"LintraRegistry\">\n" + files + "</lintra></application>");
    return dir;
}

// lint of the application in dir (its bootstrap app.xml) against a reference, best of
// three rounds alternated; the folder and a key pair of its own are removed afterwards.
struct TLintTiming {
    double Lint = 1e30, Reference = 1e30;
    int Code = -1;
};

TLintTiming LintAgainst(const std::string& dir, const char* keyName, const std::function<void()>& reference) {
    // lint reads the key from loader.exe: an empty record is enough for a registry
    // without versions (it has nothing to verify), but the file must be a key record.
    const std::string keyDir = BenchTempFolder(keyName);
    RunQuietly({"distpack", "keygen", keyDir});
    TLintTiming t;
    for (int round = 0; round < 3; ++round) {
        t.Reference = std::min(t.Reference, BestSeconds(reference, 1));
        t.Lint = std::min(t.Lint, BestSeconds(
                                      [&] {
                                          t.Code = RunQuietly({"distpack", "lint", dir, "--bootstrap", dir + "app.xml",
                                                               "--key", keyDir + "public.key"});
                                      },
                                      1));
    }
    BenchRemoveTree(dir);
    BenchRemoveTree(keyDir);
    return t;
}

void Lint() {
    const std::string dir = MakeApp(10000);
    long registered = 0;
    const TLintTiming t = LintAgainst(dir, "orvlintkey", [&] { registered = BenchStartFactory(dir); });
    std::printf(
        "lint of 10,000 files: %.3f s, the factory's start-up %.3f s: x%.2f (goal < 2.0)  [exit %d, %ld "
        "registered]\n",
        t.Lint, t.Reference, Ratio(t.Lint, t.Reference), t.Code, registered);
}

void HugeValue() {
    const std::string dir = BenchTempFolder("orvlinthuge");
    BenchWrite(dir + "app.xml", "<application big=\"" + std::string(100u << 20, 'x') +
                                    "\"><lintra id=\"LintraRegistry\"><file>app.xml</file></lintra></application>");
    size_t bytes = 0;
    const TLintTiming t = LintAgainst(dir, "orvlinthugekey", [&] { bytes += ReadFileBytes(dir + "app.xml").size(); });
    std::printf(
        "lint of a registry with a 100 MB attribute: %.3f s, reading it once %.3f s: x%.2f (goal < 5; refused, "
        "exit %d)\n",
        t.Lint, t.Reference, Ratio(t.Lint, t.Reference), t.Code);
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Manifest();
    Lint();
    HugeValue();
    CoUninitialize();
    return 0;
}
