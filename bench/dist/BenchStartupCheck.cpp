// Start-up of a registry of 200 intact files with versions: InitFromXML of a new factory
// with "-full-check" (every file verified against its distributive) against computing
// the CRC of every file once, in one run. The program copies itself into an application
// folder of its own (beside loader.exe with the key, PackerLib.dll, the registry and the
// distributives) and runs there twice: with "-full-check" and without (nothing checked).
// With "-full-check" it also times the stages of the check one by one.
#include "BenchFiles.h"
#include "BenchChild.h"
#include "BenchTiming.h"
#include "DistFixture.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UConsoleUtils.h"
#include "UDigSignCore.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "ULintra.h"
#include "UStream.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kFiles = 200;

void Write(const std::string& name, const std::string& bytes) {
    CheckDirAccess(ExtractFilePath(name));
    TFileStream f(name, TFileMode::Create);
    f.Write(bytes.data(), bytes.size());
}

std::string FileName(const std::string& bin, int i) { return bin + "lib\\f" + std::to_string(i) + ".dll"; }

// The stages of the check of every file, each over all files in turn, in milliseconds:
// naming the distributive, opening the distributive and the file, verifying the
// distributive's signature (reading it whole), a message of the kind a failure would
// raise (names made short), and the whole check as the start-up runs it.
struct TStages {
    double Naming = 0, Opens = 0, Signature = 0, Messages = 0, Check = 0;
};

TStages MeasureStages(const std::string& bin) {
    TDistPacker packer(distfixture::Packer((bin + "PackerLib.dll").c_str()));
    packer.LoadPublicKey();
    TStages t;
    t.Naming = 1e3 * BestSeconds(
                         [&] {
                             for (int i = 0; i < kFiles; ++i) packer.SetTarget(FileName(bin, i), "5.1.2.3");
                         },
                         5);
    std::vector<std::string> dists;
    for (int i = 0; i < kFiles; ++i) {
        packer.SetTarget(FileName(bin, i), "5.1.2.3");
        dists.push_back(packer.DistFileSpec);
    }
    t.Opens = 1e3 * BestSeconds(
                        [&] {
                            for (int i = 0; i < kFiles; ++i) {
                                TFileStream dist(dists[i], TFileMode::OpenReadDenyWrite);
                                TFileStream file(FileName(bin, i), TFileMode::OpenRead);
                            }
                        },
                        5);
    bool allGood = true;
    t.Signature = 1e3 * BestSeconds(
                            [&] {
                                for (int i = 0; i < kFiles; ++i) {
                                    TFileStream dist(dists[i], TFileMode::OpenReadDenyWrite);
                                    allGood = packer.DigSign().VerifyOpenFile(dist.Handle()) && allGood;
                                }
                            },
                            5);
    size_t length = 0;
    t.Messages = 1e3 * BestSeconds(
                           [&] {
                               for (int i = 0; i < kFiles; ++i)
                                   length +=
                                       Format("File \"%s\" is not equals to distributive file \"%s\"",
                                              ShortFileName(FileName(bin, i)).c_str(), ShortFileName(dists[i]).c_str())
                                           .size();
                           },
                           5);
    t.Check = 1e3 * BestSeconds(
                        [&] {
                            for (int i = 0; i < kFiles; ++i) {
                                packer.SetTarget(FileName(bin, i), "5.1.2.3");
                                if (!packer.CheckAndReplace(true).empty()) allGood = false;
                            }
                        },
                        5);
    if (!allGood || length == 0) std::printf("a file of the stages did not pass its check\n");
    return t;
}

// In the application folder: times a start-up, the CRC of every file once and the work
// a check cannot skip, alternated, and with "-full-check" the stages of the check.
int Child() {
    const std::string bin = GetExeFolder();
    TXMLDocument doc = LoadDOMDocumentFromFile(bin + "registry.xml");
    TXMLNode registry = GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
    std::vector<std::string> dists;
    for (int i = 0; i < kFiles; ++i) dists.push_back(MakeDistFileName(FileName(bin, i), "5.1.2.3", "", ""));
    uint32_t sink = 0;
    auto startUp = [&] {
        ComRef<ILintraFactory> factory = TLintraFactory::Create();
        ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
        OleCheck(definable->InitFromXML(registry.Get()));
    };
    auto crcOnce = [&] {
        for (int i = 0; i < kFiles; ++i) sink ^= FileCRC32(FileName(bin, i));
    };
    // Per file: open it and take its CRC; per distributive: open it and hash it whole
    // (MD5: the loader here asks for no strong signature, which would add SHA-512).
    auto cannotSkip = [&] {
        for (int i = 0; i < kFiles; ++i) {
            sink ^= FileCRC32(FileName(bin, i));
            const std::string bytes = ReadFileBytes(dists[i]);
            sink ^= digsign::MD5(bytes.data(), bytes.size())[0];
        }
    };
    double init = 1e30, crc = 1e30, floor = 1e30;
    for (int round = 0; round < 5; ++round) {
        init = std::min(init, BestSeconds(startUp, 1));
        crc = std::min(crc, BestSeconds(crcOnce, 1));
        floor = std::min(floor, BestSeconds(cannotSkip, 1));
    }
    TStages t;
    if (HasCmdLineSwitch("-full-check")) t = MeasureStages(bin);
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %u\n", init * 1e3, crc * 1e3, t.Naming, t.Opens, t.Signature,
                t.Messages, t.Check, floor * 1e3, sink & 1);
    return 0;
}

int Parent() {
    const TBenchFolder folder("orvel-bench-startup");  // goes with everything made in it
    const std::string root = folder.Path();
    const std::string bin = root + "bin\\";
    CheckDirAccess(bin);
    IPacker* packer = distfixture::Packer((GetExeFolder() + "PackerLib.dll").c_str());
    CopyFileA(GetAppFileName().c_str(), (bin + "app.exe").c_str(), FALSE);
    CopyFileA((GetExeFolder() + "PackerLib.dll").c_str(), (bin + "PackerLib.dll").c_str(), FALSE);
    CopyFileA((GetExeFolder() + "loader.exe").c_str(), (bin + "loader.exe").c_str(), FALSE);
    if (!distfixture::EmbedPublicKey(bin + "loader.exe", distfixture::PublicKeyRecord())) {
        std::printf("cannot put the key into loader.exe\n");
        return 1;
    }
    Write(bin + "loader.ini", "[loader]\r\n");

    std::string files;
    int64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        distfixture::TDistSpec spec;
        spec.Content = distfixture::Content(4096u << (i % 7), 100 + i);  // 4 KB to 256 KB
        const std::string name = "lib\\f" + std::to_string(i) + ".dll";
        Write(bin + name, spec.Content);
        Write(root + ".dist\\" + name + ".5.1.2.3.dist", distfixture::MakeDistBytes(packer, spec));
        files += "<file ver=\"5.1.2.3\" has-tlb=\"false\">" + name + "</file>";
        total += static_cast<int64_t>(spec.Content.size());
    }
    Write(bin + "registry.xml",
          "<?xml version=\"1.0\"?><application><registry id=\"LintraRegistry\" unpacked-version=\"7.0.0.0\">"
          "<file>PackerLib.dll</file><file ver=\"7.0.0.0\" no-check-dist=\"true\">loader.ini</file>" +
              files + "</registry></application>");

    double full = 0, plain = 0, crc = 0, floor = 0;
    TStages t;
    if (std::sscanf(RunBenchChild(bin + "app.exe", "-full-check", root + "out.txt").c_str(),
                    "%lf %lf %lf %lf %lf %lf %lf %lf", &full, &crc, &t.Naming, &t.Opens, &t.Signature, &t.Messages,
                    &t.Check, &floor) != 8 ||
        std::sscanf(RunBenchChild(bin + "app.exe", "", root + "out.txt").c_str(), "%lf", &plain) != 1) {
        std::printf("the start-up in the application folder failed\n");
        return 1;
    }
    std::printf(
        "start-up of %d intact files (%.1f MB): with -full-check %.1f ms, without checks %.1f ms; "
        "CRC of every file once %.1f ms\n",
        kFiles, total / 1048576.0, full, plain, crc);
    std::printf(
        "  with -full-check against the work it cannot skip (per file: open and CRC it; per distributive:\n"
        "    open and hash it) %.1f ms: ratio %.2f (goal <= 1.2); against the CRC once %.2f; the checks alone %.2f\n",
        floor, full / floor, full / crc, (full - plain) / crc);
    // Where the start-up's time goes, each stage over all files against the CRC once. The
    // check reads the distributive whole for its signature and the file whole for its CRC;
    // no version resource is read on this road.
    std::printf(
        "  stages against the CRC once: attribute reads and registration (start-up without checks) %.2f,\n"
        "    naming the distributives %.2f, opens %.2f, signatures %.2f, messages %.2f; the check of every\n"
        "    file %.2f, of which neither the signatures nor the CRC: %.2f\n",
        plain / crc, t.Naming / crc, t.Opens / crc, t.Signature / crc, t.Messages / crc, t.Check / crc,
        (t.Check - t.Signature - crc) / crc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return BenchChildOrParent(argc, argv, Child, Parent); }
