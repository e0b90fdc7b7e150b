// Start-up of a registry of 200 intact files of 1 MB each (200 MB) with
// <check-figures>all</check-figures> while the versions agree: every file's "file-size"
// and "file-crc" compared, nothing else checked. Against the CRC of every file once,
// alternated in one run; the same start-up without the element (today's rule: figures of
// "cache-xml" files only) for scale. The program copies itself into an application
// folder of its own and measures there.
#include "BenchFiles.h"
#include "BenchChild.h"
#include "BenchTiming.h"
#include "DistFixture.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "ULintra.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const int kFiles = 200;
const size_t kFileSize = 1u << 20;

std::string FileName(const std::string& bin, int i) { return bin + "lib\\f" + std::to_string(i) + ".dll"; }

double StartUpSeconds(const std::string& registryFile) {
    TXMLDocument doc = LoadDOMDocumentFromFile(registryFile);
    TXMLNode registry = GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
    return BestSeconds(
        [&] {
            ComRef<ILintraFactory> factory = TLintraFactory::Create();
            ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
            OleCheck(definable->InitFromXML(registry.Get()));
        },
        1);
}

// In the application folder: the three measurements in turn, five rounds, the best of each.
int Child() {
    const std::string bin = GetExeFolder();
    double all = 1e30, plain = 1e30, crc = 1e30;
    uint32_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        all = std::min(all, StartUpSeconds(bin + "registry-all.xml"));
        crc = std::min(crc, BestSeconds(
                                [&] {
                                    for (int i = 0; i < kFiles; ++i) sink ^= FileCRC32(FileName(bin, i));
                                },
                                1));
        plain = std::min(plain, StartUpSeconds(bin + "registry-default.xml"));
    }
    std::printf("%.3f %.3f %.3f %u\n", all * 1e3, crc * 1e3, plain * 1e3, sink & 1);
    return 0;
}

int Parent() {
    const TBenchFolder folder("orvel-bench-figures");  // goes with everything made in it
    const std::string bin = folder.Path() + "bin\\";
    CheckDirAccess(bin + "lib\\");
    CopyFileA(GetAppFileName().c_str(), (bin + "app.exe").c_str(), FALSE);
    BenchWrite(bin + "loader.ini", "[loader]\r\n");
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        const std::string content = distfixture::Content(kFileSize, 300 + i);
        BenchWrite(FileName(bin, i), content);
        // No distributive: a file whose figures did not match would fail the start-up.
        files += Format(
            "<file ver=\"5.1.2.3\" has-tlb=\"false\" file-size=\"%u\" file-crc=\"$%08X\">lib\\f%d.dll</file>",
            static_cast<unsigned>(content.size()), CalcCRC32(content.data(), static_cast<int32_t>(content.size())), i);
    }
    for (const bool all : {true, false})
        BenchWrite(bin + (all ? "registry-all.xml" : "registry-default.xml"),
                   std::string("<?xml version=\"1.0\"?><application><registry id=\"LintraRegistry\" "
                               "unpacked-version=\"7.0.0.0\">") +
                       (all ? "<check-figures>all</check-figures>" : "") +
                       "<file ver=\"7.0.0.0\" no-check-dist=\"true\">loader.ini</file>" + files +
                       "</registry></application>");
    double all = 0, crc = 0, plain = 0;
    if (std::sscanf(RunBenchChild(bin + "app.exe", "", folder.Path() + "out.txt").c_str(), "%lf %lf %lf", &all, &crc,
                    &plain) != 3) {
        std::printf("the start-up in the application folder failed\n");
        return 1;
    }
    std::printf(
        "start-up of %d files of 1 MB with <check-figures>all</check-figures>: %.1f ms; CRC of every file once "
        "%.1f ms; without the element %.1f ms\n",
        kFiles, all, crc, plain);
    std::printf("  ratio check-figures all / CRC once %.2f (goal <= 1.3)\n", all / crc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return BenchChildOrParent(argc, argv, Child, Parent); }
