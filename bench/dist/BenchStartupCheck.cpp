// Start-up of a registry of 200 intact files with versions: InitFromXML of a new factory
// with "-full-check" (every file verified against its distributive) against computing
// the CRC of every file once, in one run. The program copies itself into an application
// folder of its own (beside loader.exe with the key, PackerLib.dll, the registry and the
// distributives) and runs there twice: with "-full-check" and without (nothing checked).
#include "BenchTiming.h"
#include "DistFixture.h"
#include "ShaCrcUnit.h"
#include "UComUtils.h"
#include "UConsoleUtils.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "ULintra.h"
#include "UStream.h"

#include <objbase.h>

#include <cstdio>
#include <string>

namespace {

const int kFiles = 200;

void Write(const std::string& name, const std::string& bytes) {
    CheckDirAccess(ExtractFilePath(name));
    TFileStream f(name, TFileMode::Create);
    f.Write(bytes.data(), bytes.size());
}

// In the application folder: times a start-up and the CRC of every file once.
int Child() {
    const std::string bin = GetExeFolder();
    TXMLDocument doc = LoadDOMDocumentFromFile(bin + "registry.xml");
    TXMLNode registry = GetNode(doc.Query<IXMLDOMNode>().Get(), "//*[@id=\"LintraRegistry\"]");
    const double init = BestSeconds([&] {
        ComRef<ILintraFactory> factory = TLintraFactory::Create();
        ComRef<IXMLDefinable> definable = QueryOrRaise<IXMLDefinable>(factory);
        OleCheck(definable->InitFromXML(registry.Get()));
    }, 5);
    uint32_t sink = 0;
    const double crc = BestSeconds([&] {
        for (int i = 0; i < kFiles; ++i) sink ^= FileCRC32(bin + "lib\\f" + std::to_string(i) + ".dll");
    }, 5);
    std::printf("%.3f %.3f %u\n", init * 1e3, crc * 1e3, sink & 1);
    return 0;
}

// Runs the copy with switches; its output line.
std::string Run(const std::string& exe, const std::string& switches) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string out = AddPathDelimiter(tmp) + "orvel-bench-startup.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    TFileHandle file(CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    if (!distfixture::RunAndWait("\"" + exe + "\" --child " + switches, ExtractFilePath(exe), file.Get())) return "";
    file.Reset();
    return ReadFileBytes(out);
}

}  // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (argc > 1 && std::string(argv[1]) == "--child") return Child();

    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string root = AddPathDelimiter(tmp) + "orvel-bench-startup\\";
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

    double full = 0, plain = 0, crc = 0;
    if (std::sscanf(Run(bin + "app.exe", "-full-check").c_str(), "%lf %lf", &full, &crc) != 2 ||
        std::sscanf(Run(bin + "app.exe", "").c_str(), "%lf", &plain) != 1) {
        std::printf("the start-up in the application folder failed\n");
        return 1;
    }
    std::printf("start-up of %d intact files (%.1f MB): with -full-check %.1f ms, without checks %.1f ms; "
                "CRC of every file once %.1f ms\n",
                kFiles, total / 1048576.0, full, plain, crc);
    std::printf("  ratio with -full-check / CRC once %.2f (goal <= 2.0); the checks alone %.2f\n", full / crc,
                (full - plain) / crc);
    return 0;
}
