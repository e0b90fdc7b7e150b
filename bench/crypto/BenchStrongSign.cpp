// Strong verification of a 100 MB distributive (its side file read, SHA-512 of the whole
// file through mapped windows, the statement of path and version, one Ed25519 check)
// against SHA-512 alone over the same mapped bytes, measured in this run in turn; and
// the SHA-512 we use (libgcrypt's, its SSSE3 path on a 32-bit x86) against the platform's
// CNG (BCryptHash) over the same bytes. Prints a "figure" line that make bench compares
// with "openssl dgst -sha512" of a file of the same size.
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "UDigSignCore.h"
#include "UFileMapView.h"
#include "UStrongSign.h"
#include "UStream.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
volatile int gSink;

// The platform's SHA-512 (CNG) of the bytes, in pieces of 4 MB; false when the system
// has none.
bool CngSha512(const uint8_t* p, size_t n) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA512_ALGORITHM, nullptr, 0) != 0) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    for (size_t at = 0; done && at < n; at += 4u << 20)
        done = BCryptHashData(hash, const_cast<PUCHAR>(p + at), static_cast<ULONG>(std::min<size_t>(4u << 20, n - at)),
                              0) == 0;
    UCHAR digest[64];
    done = done && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    gSink = digest[0];
    return done;
}
}  // namespace

int main() {
    const size_t size = 100u << 20;
    const std::string dir = BenchTempFolder("orvel-bench-strong");
    CreateDirectoryA((dir + ".dist").c_str(), nullptr);
    CreateDirectoryA((dir + ".dist\\lib").c_str(), nullptr);
    const std::string dist = dir + ".dist\\lib\\big.dll.1.0.0.0.dist";

    strongsign::TSeed seed;
    digsign::SystemRandom(seed.data(), seed.size());
    const strongsign::TPublicKey key = strongsign::PublicKeyOf(seed);
    {
        std::vector<char> data(size);
        std::mt19937 rng(3);
        for (auto& c : data) c = static_cast<char>(rng());
        TFileStream f(dist, TFileMode::Create);
        f.Write(data.data(), data.size());
        strongsign::TSha512 sha;
        sha.Update(data.data(), data.size());
        strongsign::TSideFile side;
        side.KeyId = strongsign::KeyIdOf(key);
        side.Signature = strongsign::Sign(seed, strongsign::Statement(sha.Final(), "lib\\big.dll", "1.0.0.0"));
        TFileStream s(StrongSideFileName(dist), TFileMode::Create);
        const std::string bytes = strongsign::EncodeSideFile(side);
        s.Write(bytes.data(), bytes.size());
    }

    bool ok = false;
    auto strongCheck = [&] {
        TFileStream f(dist, TFileMode::OpenReadDenyWrite);
        ok = CheckStrongSideFile(key, StrongSideFileName(dist), Sha512OfOpenFile(f.Handle()), "lib\\big.dll", "1.0.0.0")
                 .State == TStrongVerdict::Valid;
    };
    auto shaAlone = [&] {
        TFileMapView v(dist);
        strongsign::TSha512 sha;
        sha.Update(v.Access(0, v.Size()), static_cast<size_t>(v.Size()));
        gSink = sha.Final()[0];
    };
    bool cng = true;
    auto cngAlone = [&] {
        TFileMapView v(dist);
        cng = CngSha512(v.Access(0, v.Size()), static_cast<size_t>(v.Size())) && cng;
    };
    strongCheck();  // pages in
    double tStrong = 1e30, tSha = 1e30, tCng = 1e30;
    for (int round = 0; round < 5; ++round) {
        tSha = std::min(tSha, BestSeconds(shaAlone, 1));
        tStrong = std::min(tStrong, BestSeconds(strongCheck, 1));
        tCng = std::min(tCng, BestSeconds(cngAlone, 1));
    }
    const double mb = size / 1048576.0;
    std::printf("bench_strongsign: 100 MB distributive (best of 5, in turn)\n");
    std::printf(
        "SHA-512 alone (mapped) %6.3f s %7.1f MB/s | strong verification %6.3f s %7.1f MB/s, x%.3f SHA-512 "
        "alone (goal <= 1.1) %s\n",
        tSha, mb / tSha, tStrong, mb / tStrong, tStrong / tSha, ok ? "valid" : "NOT VALID");
    if (cng)
        std::printf("SHA-512 of the platform (CNG BCryptHash) %6.3f s %7.1f MB/s, x%.2f ours\n", tCng, mb / tCng,
                    tSha / tCng);
    else
        std::printf("SHA-512 of the platform (CNG BCryptHash): not available\n");
    std::printf("figure sha512 %.1f\n", mb / tSha);
    BenchRemoveTree(dir);
    return ok ? 0 : 1;
}
