#include "DistFixture.h"

#include "ShaCrcUnit.h"
#include "UHandle.h"
#include "UStream.h"

#include <windows.h>

#include <random>

namespace distfixture {

IPacker* Packer(const char* path) {
    // Only the first call's path counts. The static keeps the reference, so callers borrow the
    // pointer and do not release it.
    static ComRef<IPacker> p = CreatePackerFromFile(path);
    return p.Get();
}

TRSASSA& Signer() {
    static TRSASSA* s = [] {
        auto* r = new TRSASSA();
        r->GenerateKeys();
        return r;
    }();
    return *s;
}

std::string Content(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    // Six draws in seven give a value from 0 to 15, the seventh a whole random byte; equal n and
    // seed give equal bytes.
    for (char& c : s) c = static_cast<char>(g() % 7 ? g() % 16 : g());
    return s;
}

namespace {
void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
}  // namespace

std::string MakeDistBytes(IPacker* packer, const TDistSpec& spec, TRSASSA& signer) {
    TMemoryStream src(spec.Content), packed;
    PackerPack(packer, src, packed);
    std::string body = spec.Tag + packed.Bytes();
    PutLE32(body, spec.CRCGiven ? spec.CRC : CalcCRC32(spec.Content.data(), static_cast<int32_t>(spec.Content.size())));
    PutLE32(body, spec.SizeGiven ? spec.Size : static_cast<uint32_t>(spec.Content.size()));
    for (int32_t v : spec.Version) PutLE32(body, static_cast<uint32_t>(v));
    TMemoryStream data(body), sig;
    signer.Sign(data, sig);
    return body + sig.Bytes();
}

std::string PublicKeyRecord() {
    TMemoryStream key;
    Signer().PublicKey()->SaveToStream(key);
    return key.Bytes();
}

bool EmbedPublicKey(const std::string& exe, const std::string& record) {
    return EmbedResource(exe, "PUBLICKEY", record);
}

bool EmbedResource(const std::string& exe, const char* name, const std::string& bytes) {
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update) return false;
    // UpdateResourceA takes a non-const pointer, hence the copy.
    std::string copy = bytes;
    if (!UpdateResourceA(update, RT_RCDATA, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &copy[0],
                         static_cast<DWORD>(copy.size()))) {
        EndUpdateResourceA(update, TRUE);
        return false;
    }
    // The file is written only here, so success is known only now; TRUE above discards the update
    // instead.
    return EndUpdateResourceA(update, FALSE) != 0;
}

std::vector<std::string> RestoreTemps(const std::string& fileSpec) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    TFindHandle h(FindFirstFileA((fileSpec + "*.~dist.tmp").c_str(), &d));
    if (!h) return names;
    do names.push_back(d.cFileName);
    while (FindNextFileA(h.Get(), &d));
    return names;
}

const strongsign::TSeed& StrongSeed(int which) {
    static const std::array<strongsign::TSeed, 6> seeds = [] {
        std::array<strongsign::TSeed, 6> s;
        for (auto& seed : s) digsign::SystemRandom(seed.data(), seed.size());
        return s;
    }();
    return seeds.at(static_cast<size_t>(which));
}

std::string StrongPublicKeyFile(int which) {
    return strongsign::EncodePublicKeyFile(strongsign::PublicKeyOf(StrongSeed(which)));
}

bool EmbedStrongKey(const std::string& exe, int which) {
    return EmbedResource(exe, "STRONGKEY", StrongPublicKeyFile(which));
}

std::string SideFileFor(const std::string& distBytes, const std::string& relativePath, const std::string& version,
                        int which) {
    strongsign::TSha512 sha;
    sha.Update(distBytes.data(), distBytes.size());
    strongsign::TSideFile side;
    side.KeyId = strongsign::KeyIdOf(strongsign::PublicKeyOf(StrongSeed(which)));
    // The signature covers hash, path and version together, so a side file fits one target at one
    // version.
    side.Signature = strongsign::Sign(StrongSeed(which), strongsign::Statement(sha.Final(), relativePath, version));
    return strongsign::EncodeSideFile(side);
}

bool RunAndWait(std::string commandLine, const std::string& folder, void* output) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (output) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = static_cast<HANDLE>(output);
    }
    PROCESS_INFORMATION pi{};
    // Handles are inherited only when output is given, and that handle must itself be inheritable.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, output != nullptr, 0, nullptr, folder.c_str(), &si,
                        &pi))
        return false;
    TKernelHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.Get(), 60000);
    return true;
}

}  // namespace distfixture
