// Signature verification of a 100 MB file (mapped view, MD5 + one RSA-512 operation)
// against hashing the same file with MD5 alone, measured in this run.
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "UDigSign.h"
#include "UFileMapView.h"
#include "UStream.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Volatile, so the compiler must keep the stores of the results and cannot drop the hashing as
// unused.
volatile int gSink;

}  // namespace

int main() {
    const size_t size = 100u << 20;
    const std::string dir = BenchTempFolder("orvel-bench-digsign");
    const std::string name = dir + "data.bin";

    TRSASSA signer;
    signer.GenerateKeys();
    {
        // The block frees the 100 MB buffers and ends the file stream before the measuring opens
        // the file.
        std::vector<char> data(size);
        std::mt19937 rng(2);
        for (auto& c : data) c = static_cast<char>(rng());
        TMemoryStream in(std::string(data.begin(), data.end())), sig;
        signer.Sign(in, sig);
        TFileStream f(name, TFileMode::Create);
        f.Write(data.data(), data.size());
        // The signature follows the data directly, so the file is 104857600 bytes of content plus
        // the signature.
        f.Write(sig.Data().data(), sig.Data().size());
    }
    TMemoryStream rec;
    signer.PublicKey()->SaveToStream(rec);
    // A second object gets the public key through a stream, so the verification does not lean on
    // the signer's state.
    TRSASSA verifier;
    verifier.PublicKey()->LoadFromStream(rec);

    bool ok = false;
    const int runs = 5;
    static_cast<void>(verifier.VerifyFile(name));  // pages in; the verdict is taken below
    double tVerify = BestSeconds([&] { ok = verifier.VerifyFile(name); }, runs);
    double tMd5 = BestSeconds(
        [&] {
            // Mapping is inside the timed work, since VerifyFile has to open the file too. The
            // last 64 bytes are the RSA-512 signature (512 / 8) and stay out of the hash.
            TFileMapView v(name);
            digsign::TDigest d = digsign::MD5(v.Access(0, v.Size() - 64), v.Size() - 64);
            gSink = d[0];
        },
        runs);
    double tStream = BestSeconds(
        [&] {
            TFileStream f(name, TFileMode::OpenRead);
            // This verdict goes only to gSink; the printed one and the exit code come from the
            // last VerifyFile run.
            gSink = verifier.VerifyStream(f);
        },
        2);
    const double mb = size / 1048576.0;
    std::printf("bench_digsign: 100 MB signed file (best of runs)\n");
    std::printf(
        "MD5 alone (mapped) %6.3f s %7.1f MB/s | VerifyFile %6.3f s %7.1f MB/s (x%.3f MD5 alone) %s"
        " | VerifyStream (copies the data) %6.3f s (x%.2f MD5 alone)\n",
        tMd5, mb / tMd5, tVerify, mb / tVerify, tVerify / tMd5, ok ? "valid" : "NOT VALID", tStream, tStream / tMd5);
    BenchRemoveTree(dir);
    return ok ? 0 : 1;
}
