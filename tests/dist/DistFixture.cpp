#include "DistFixture.h"

#include "ShaCrcUnit.h"
#include "UStream.h"

#include <random>

namespace distfixture {

IPacker* Packer(const char* path) {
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
    PutLE32(body, spec.CRCGiven ? spec.CRC
                                : CalcCRC32(spec.Content.data(), static_cast<int32_t>(spec.Content.size())));
    PutLE32(body, spec.SizeGiven ? spec.Size : static_cast<uint32_t>(spec.Content.size()));
    for (int32_t v : spec.Version) PutLE32(body, static_cast<uint32_t>(v));
    TMemoryStream data(body), sig;
    signer.Sign(data, sig);
    return body + sig.Bytes();
}

}  // namespace distfixture
