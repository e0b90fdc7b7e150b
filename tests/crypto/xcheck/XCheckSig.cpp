// The Windows side of the signature cross-check against an independent implementation.
//   sign <folder>:   new key pair; writes public.key, private.key (key records), data.bin
//                    and signed.bin (data followed by its 64-byte signature)
//   verify <folder>: with public.key, checks other.signed (must verify) and
//                    other.signed with its last byte changed (must not); exit code 0 when so
#include "UDigSign.h"
#include "UStream.h"
#include "USysUtils.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

void WriteAll(const std::string& name, const std::string& bytes) {
    TFileStream f(name, TFileMode::Create);
    f.Write(bytes.data(), bytes.size());
}

int Sign(const std::string& dir) {
    TRSASSA rsa;
    rsa.GenerateKeys();
    rsa.PublicKey()->SaveToFile(dir + "public.key");
    rsa.PrivateKey()->SaveToFile(dir + "private.key");
    std::random_device rd;
    std::mt19937 rng(rd());
    std::string data(1000 + rng() % 1000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    WriteAll(dir + "data.bin", data);
    TMemoryStream in(data), sig;
    rsa.Sign(in, sig);
    WriteAll(dir + "signed.bin", data + sig.Bytes());
    return 0;
}

int Verify(const std::string& dir) {
    TRSASSA rsa;
    rsa.PublicKey()->LoadFromFile(dir + "public.key");
    bool good = rsa.VerifyFile(dir + "other.signed");
    TFileStream f(dir + "other.signed", TFileMode::OpenRead);
    bool goodStream = rsa.VerifyStream(f);
    TMemoryStream copy;
    f.SetPosition(0);
    copy.CopyFrom(f, -1);
    std::string bytes = copy.Bytes();
    bytes.back() = static_cast<char>(bytes.back() ^ 0x40);
    TMemoryStream bad(bytes);
    bool badOk = rsa.VerifyStream(bad);
    std::printf("verify: file %d, stream %d, altered %d\n", good, goodStream, badOk);
    return good && goodStream && !badOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xcheck_sig sign|verify <folder>\n");
        return 2;
    }
    std::string dir = argv[2];
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    try {
        std::string mode = argv[1];
        if (mode == "sign") return Sign(dir);
        if (mode == "verify") return Verify(dir);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 3;
    }
    return 2;
}
