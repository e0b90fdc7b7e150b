// Strong verification of a 100 MB distributive (its side file read, SHA-512 of the whole
// file through mapped windows, the statement of path and version, one Ed25519 check)
// against SHA-512 alone over the same mapped bytes, measured in this run in turn.
#include "BenchFiles.h"
#include "BenchTiming.h"
#include "UDigSignCore.h"
#include "UFileMapView.h"
#include "UStrongSign.h"
#include "UStream.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
volatile int gSink;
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
    strongCheck();  // pages in
    double tStrong = 1e30, tSha = 1e30;
    for (int round = 0; round < 5; ++round) {
        tSha = std::min(tSha, BestSeconds(shaAlone, 1));
        tStrong = std::min(tStrong, BestSeconds(strongCheck, 1));
    }
    const double mb = size / 1048576.0;
    std::printf("bench_strongsign: 100 MB distributive (best of 5, in turn)\n");
    std::printf(
        "SHA-512 alone (mapped) %6.3f s %7.1f MB/s | strong verification %6.3f s %7.1f MB/s, x%.3f SHA-512 "
        "alone (goal <= 1.1) %s\n",
        tSha, mb / tSha, tStrong, mb / tStrong, tStrong / tSha, ok ? "valid" : "NOT VALID");
    BenchRemoveTree(dir);
    return ok ? 0 : 1;
}
