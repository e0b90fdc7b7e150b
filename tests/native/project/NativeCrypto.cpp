// Table tests of the portable core (CRC-32, version text, key records, RSA arithmetic)
// for the native sanitizer build. Exit code 0 when every check holds.
#include "CRCKernelSweep.h"
#include "ShaCrcUnit.h"
#include "UCRC32Calc.h"
#include "UDigSignCore.h"
#include "UFileVer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <vector>

namespace {

int gFailures = 0;
#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++gFailures;                                                         \
        }                                                                        \
    } while (0)

// Bit at a time, straight from the polynomial: independent of the tables.
uint32_t BitwiseCRC(const uint8_t* p, size_t n) {
    // The register starts with all ones and is inverted at the end, so no input gives ~0xFFFFFFFF
    // = 0, the value expected below for a null pointer with length 0.
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        // 0 - (r & 1) is a mask of all ones or zero, so the polynomial is applied only when a one
        // is shifted out: r = 2 becomes 1, and r = 1 becomes 0xEDB88320.
        for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
    }
    return ~r;
}

void CrcTests() {
    CHECK(CalcCRC32("123456789", 9) == 0xCBF43926u);
    CHECK(CalcCRC32("123456789", 9, nullptr, false) == 0xCBF43926u);
    CHECK(CalcCRC32(nullptr, 0) == 0);
    std::mt19937 rng(5);
    std::vector<uint8_t> buf(70000);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    for (int align = 0; align < 16; ++align)
        for (int len = 0; len <= 300; ++len) {
            const uint8_t* p = buf.data() + align;
            uint32_t ref = BitwiseCRC(p, static_cast<size_t>(len));
            CHECK((CRC32Update(~0u, p, len) ^ ~0u) == ref);
            CHECK((CRC32UpdateSlicing8(~0u, p, len) ^ ~0u) == ref);
            CHECK((CRC32UpdateFast(~0u, p, len) ^ ~0u) == ref);
            CHECK((CRC32UpdateClmul(~0u, p, len) ^ ~0u) == ref);
        }
    CHECK(CalcCRC32(buf.data() + 3, 69990) == BitwiseCRC(buf.data() + 3, 69990));
    std::printf("crc: carry-less path %s\n", CRC32HasClmul() ? "tested" : "not available");

    // Every kernel this processor has, forced in turn, against zlib; the ones it lacks
    // are named and not run.
    std::string missing;
    const std::vector<TCRC32Kernel> here = crcsweep::KernelsHere(&missing);
    for (TCRC32Kernel k : here) {
        std::string failure = crcsweep::SweepShort({k});
        if (failure.empty()) failure = crcsweep::SweepLong({k}, 29);
        if (!failure.empty()) std::printf("crc: %s\n", failure.c_str());
        CHECK(failure.empty());
        std::printf("crc: %s kernel checked against zlib\n", CRC32KernelName(k));
    }
    if (!missing.empty()) std::printf("crc: not on this processor, not run: %s\n", missing.c_str());
    std::ifstream in("/proc/cpuinfo");
    std::stringstream text;
    text << in.rdbuf();
    bool checked = false;
    const std::string detection = crcsweep::CheckDetection(text.str(), &checked);
    if (!detection.empty()) std::printf("crc: %s\n", detection.c_str());
    CHECK(detection.empty());
    std::printf("crc: kernel detection %s\n",
                checked ? "agrees with /proc/cpuinfo" : "not checked (no /proc/cpuinfo flags)");
}

void VersionTests() {
    struct Case {
        const char* text;
        bool ok;
        int32_t p[4];
    } cases[] = {{"1.2.3.4", true, {1, 2, 3, 4}},
                 {"01.2.3.4", true, {1, 2, 3, 4}},
                 {"1,2,3,4", true, {1, 2, 3, 4}},
                 {"1.2.3.4.5", true, {1, 2, 3, 4}},
                 {"2147483640.0.0.0", true, {2147483640, 0, 0, 0}},
                 {"2147483647.0.0.0", false, {214748364, 0, 0, 0}},
                 {"21474836409.0.0.0", false, {2147483640, 0, 0, 0}},
                 {"1.2.3", false, {1, 2, 3, 0}},
                 {"1..2.3.4", false, {1, 0, 0, 0}},
                 {" 1.2.3.4", false, {0, 0, 0, 0}},
                 {"", false, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        TVersionParts v;
        CHECK(StrToVersion(c.text, v) == c.ok);
        CHECK(std::memcmp(v.Part, c.p, sizeof c.p) == 0);
    }
    CHECK(VersionToStr({{-1, 0, 0, 0}}) == "-1.0.0.0");
    CHECK(VersionToStr({{INT32_MIN, 0, 0, 1}}) == "-2147483648.0.0.1");
}

void SignatureTests() {
    using namespace digsign;
    TRSAKeyValue priv, pub;
    GenerateKeyPair(priv, pub);
    CHECK(pub.Modulus.size() == 64);
    std::string rec = EncodeKeyRecord(pub);
    TRSAKeyValue back;
    DecodeKeyRecord(reinterpret_cast<const uint8_t*>(rec.data()), rec.size(), back);
    CHECK(back.Modulus == pub.Modulus && back.Exponent == pub.Exponent);
    // Every shorter length, from 0 to one byte less than the record, must raise EKeyRecordError; a
    // truncated record must never pass as a key.
    for (size_t cut = 0; cut < rec.size(); ++cut) {
        bool raised = false;
        try {
            TRSAKeyValue k;
            DecodeKeyRecord(reinterpret_cast<const uint8_t*>(rec.data()), cut, k);
        } catch (const EKeyRecordError&) {
            raised = true;
        }
        CHECK(raised);
    }
    const char data[] = "native signature data";
    // sizeof counts the terminating zero, so 22 bytes are digested for 21 characters.
    TDigest d = MD5(data, sizeof data);
    TSignature s;
    CHECK(SignDigest(priv, d, s));
    CHECK(VerifyDigest(pub, d, s));
    for (size_t i = 0; i < s.size(); ++i) {
        TSignature bad = s;
        // XOR with 0x10 always changes the byte, so each pass tests a signature with exactly one
        // wrong bit.
        bad[i] ^= 0x10;
        CHECK(!VerifyDigest(pub, d, bad));
    }
    TDigest other = d;
    other[15] ^= 1;
    CHECK(!VerifyDigest(pub, other, s));
    // A key that was never filled must give a plain false, not an exception.
    CHECK(!VerifyDigest(TRSAKeyValue(), d, s));
}

}  // namespace

int main() {
    // The tables are filled before any checksum is calculated; only BitwiseCRC does without them.
    InitCRC32Tables();
    CrcTests();
    VersionTests();
    SignatureTests();
    std::printf("native crypto core: %d failure(s)\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}
