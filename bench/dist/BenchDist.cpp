// The distributive check and restore against the plain work they rest on, in one run:
//  - the check pass of 200 intact files (what "-full-check" costs at start-up per file:
//    signature of the distributive, trailer, size and CRC of the installed file) against
//    computing the CRC of every file once;
//  - restoring a 50 MB file from its distributive as the product runs it (one read that
//    feeds the signature and the packer, unpack to a temporary, CRC and size, flush,
//    rename) against unpacking its image with the packer and writing and flushing the
//    content, the floor of a restore that keeps its guarantee; alternated, with the
//    other setting of the check thread beside;
//  - the same restore with both checks (RSA and the strong signature of its side file, a
//    loader with a strong key) against the restore with the RSA check alone, the two
//    measured in turn.
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "DistFixture.h"
#include "PackerLib_TLB_Prepared.h"
#include "ShaCrcUnit.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UStream.h"

#include <objbase.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The distributive bytes of content at version 1.0.0.0, and the packed image alone.
std::string MakeDist(IPacker* packer, TRSASSA& signer, const std::string& content, std::string* image = nullptr) {
    distfixture::TDistSpec spec;
    spec.Content = content;
    const int32_t version[4] = {1, 0, 0, 0};
    std::copy(version, version + 4, spec.Version);
    if (image) {
        TMemoryStream src(content), packed;
        PackerPack(packer, src, packed);
        *image = packed.Bytes();
    }
    return distfixture::MakeDistBytes(packer, spec, signer);
}

void Write(const std::string& name, const std::string& bytes) {
    TFileStream f(name, TFileMode::Create);
    f.Write(bytes.data(), bytes.size());
}

}  // namespace

int Bench() {
    ComRef<IPacker> packer = CreatePackerFromFile(GetExeFolder() + "PackerLib.dll");
    TRSASSA signer;
    signer.GenerateKeys();
    const TBenchFolder folder("orvel-bench-dist");  // goes last, with everything made in it
    const std::string root = folder.Path();
    const std::string app = root + "bin\\";
    CheckDirAccess(app);
    TDistPacker dp(packer.Get());
    dp.DigSign().PublicKeyValue() = signer.PublicKeyValue();

    // ---- 200 intact files of 4 KB to 256 KB.
    const int kFiles = 200;
    std::vector<std::string> files;
    int64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string content = distfixture::Content(4096u << (i % 7), 100 + i);
        const std::string file = app + "lib\\f" + std::to_string(i) + ".dll";
        const std::string dist = MakeDistFileName(file, "1.0.0.0", "", app);
        CheckDirAccess(ExtractFilePath(file));
        CheckDirAccess(ExtractFilePath(dist));
        Write(file, content);
        Write(dist, MakeDist(packer.Get(), signer, content));
        files.push_back(file);
        total += static_cast<int64_t>(content.size());
    }
    auto checkAll = [&] {
        for (const std::string& f : files) {
            dp.SetTarget(f, "1.0.0.0", "", app);  // as the factory's CheckIntegrity does
            if (!dp.CheckAndReplace(true).empty()) std::printf("not intact: %s\n", f.c_str());
        }
    };
    uint32_t sink = 0;
    auto crcAll = [&] {
        for (const std::string& f : files) sink ^= FileCRC32(f);
    };
    checkAll();
    crcAll();
    const double check = BestSeconds(checkAll, 5), crc = BestSeconds(crcAll, 5);
    // Where the time goes, stage by stage.
    const double stVersion = BestSeconds(
        [&] {
            for (const std::string& f : files) sink ^= GetFileVersionStr(f).size();
        },
        3);
    const double stSign = BestSeconds(
        [&] {
            for (const std::string& f : files) {
                TFileStream d(MakeDistFileName(f, "1.0.0.0", "", app), TFileMode::OpenReadDenyWrite);
                sink ^= dp.DigSign().VerifyOpenFile(d.Handle());
            }
        },
        3);
    const double stName = BestSeconds(
        [&] {
            for (const std::string& f : files) sink ^= MakeDistFileName(f, "1.0.0.0", "", app).size();
        },
        3);
    const double stOpen = BestSeconds(
        [&] {
            for (const std::string& f : files) {
                TFileStream d(MakeDistFileName(f, "1.0.0.0", "", app), TFileMode::OpenReadDenyWrite);
                sink ^= static_cast<uint32_t>(d.GetSize());
            }
        },
        3);
    const double stRsa = BestSeconds(
        [&] {
            digsign::TDigest digest{};
            digsign::TSignature sig{};
            for (int i = 0; i < kFiles; ++i) sink ^= digsign::VerifyDigest(signer.PublicKeyValue(), digest, sig);
        },
        3);
    std::printf("  stages: open alone %.1f ms, RSA alone %.1f ms\n", stOpen * 1e3, stRsa * 1e3);
    std::printf("  stages: version resource %.1f ms, naming %.1f ms, open + signature %.1f ms\n", stVersion * 1e3,
                stName * 1e3, stSign * 1e3);
    const double crcRead = BestSeconds(
        [&] {
            for (const std::string& f : files) sink ^= WholeFileCRC32(f);
        },
        5);
    std::printf("  CRC of every file once read in one piece (<= 256 KB) instead of mapped: %.1f ms, ratio %.2f\n",
                crcRead * 1e3, check / crcRead);
    std::printf(
        "%d intact files (%.1f MB): check pass %.1f ms, CRC of every file once %.1f ms, ratio %.2f (goal <= 2.0)\n",
        kFiles, total / 1048576.0, check * 1e3, crc * 1e3, check / crc);

    // ---- restoring a 50 MB file
    const std::string big = distfixture::Content(50 << 20, 7);
    std::string image;
    const std::string bigFile = app + "big.dll";
    const std::string bigDist = MakeDistFileName(bigFile, "1.0.0.0", "", app);
    Write(bigDist, MakeDist(packer.Get(), signer, big, &image));
    TMemoryStream src(image), dst;
    auto unpackOnce = [&] {
        src.SetPosition(0);
        dst.SetSize(0);
        dst.SetPosition(0);
        PackerUnpack(packer.Get(), src, dst, static_cast<int64_t>(image.size()));
    };
    // What any restore that keeps its guarantee pays beside the unpacking: the content
    // written to a file and flushed before it is put in place.
    const std::string written = root + "written.tmp";
    auto writeFlushOnce = [&] {
        TFileStream f(written, TFileMode::Create);
        f.Write(big.data(), big.size());
        FlushFileBuffers(f.Handle());
    };
    auto restoreOnce = [&] {
        DeleteFileA(bigFile.c_str());
        dp.SetTarget(bigFile, "1.0.0.0", "", app);
        static_cast<void>(dp.CheckAndReplace(true));  // restores or raises
    };
    // The restore as the product runs it, and with the other setting of the check
    // thread, alternated with the unpacking and the write they rest on, best of each.
    const bool product = TDistPacker(packer.Get()).ChecksOnSecondThread;
    double unpack = 1e30, writeFlush = 1e30, threads[2] = {1e30, 1e30};  // checks on the reading / a second thread
    for (int round = 0; round < 5; ++round) {
        unpack = std::min(unpack, BestSeconds(unpackOnce, 1));
        writeFlush = std::min(writeFlush, BestSeconds(writeFlushOnce, 1));
        for (int second = 0; second < 2; ++second) {
            dp.ChecksOnSecondThread = second != 0;
            threads[second] = std::min(threads[second], BestSeconds(restoreOnce, 1));
        }
    }
    dp.ChecksOnSecondThread = product;
    DeleteFileA(written.c_str());
    const double restore = threads[product ? 1 : 0];
    std::printf(
        "  restore with the checks on the reading thread %.1f ms, on a second thread %.1f ms (the product: %s)\n",
        threads[0] * 1e3, threads[1] * 1e3, product ? "second thread" : "reading thread");
    std::printf("  packer unpack alone %.1f ms (restore x%.2f of it), writing and flushing the content alone %.1f ms\n",
                unpack * 1e3, restore / unpack, writeFlush * 1e3);
    std::printf(
        "50 MB file: restore as the product runs it %.1f ms, unpack + write + flush %.1f ms, ratio %.2f (goal <= "
        "1.1)\n",
        restore * 1e3, (unpack + writeFlush) * 1e3, restore / (unpack + writeFlush));

    // Both checks: the one read of the restore feeds MD5 and SHA-512.
    Write(StrongSideFileName(bigDist),
          distfixture::SideFileFor(ReadFileBytes(bigDist), DistRelativeName(bigDist), "1.0.0.0"));
    TDistPacker strong(packer.Get());
    strong.DigSign().PublicKeyValue() = signer.PublicKeyValue();
    strong.Verifier().SetStrongKey(distfixture::StrongPublicKeyFile());
    auto restoreWith = [&](TDistPacker* p) {
        return [&bigFile, &app, p] {
            DeleteFileA(bigFile.c_str());
            p->SetTarget(bigFile, "1.0.0.0", "", app);
            static_cast<void>(p->CheckAndReplace(true));  // restores or raises
        };
    };
    double rsaOnly = 1e30, both = 1e30;
    for (int round = 0; round < 3; ++round) {  // in turn, so that both see the same machine
        rsaOnly = std::min(rsaOnly, BestSeconds(restoreWith(&dp), 1));
        both = std::min(both, BestSeconds(restoreWith(&strong), 1));
    }
    std::printf(
        "50 MB file: restore with both checks %.1f ms, with the RSA check alone %.1f ms, ratio %.3f "
        "(goal <= 1.15)\n",
        both * 1e3, rsaOnly * 1e3, both / rsaOnly);
    if (WholeFileCRC32(bigFile) != CalcCRC32(big.data(), static_cast<int32_t>(big.size())))
        std::printf("the restored file is not the content\n");
    return sink == 0xFFFFFFFFu ? 1 : 0;
}

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int rc = BenchMain(Bench);
    CoUninitialize();
    return rc;
}
