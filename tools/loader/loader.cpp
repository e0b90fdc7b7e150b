// loader.exe: the program of the application's world that carries the public key of the
// distributives as its raw-data resource "PublicKey". The component factory reads that
// resource with the module loaded as a resource-only file; its code never runs there.
//
// Run by itself it reports what it carries: its version, whether it holds a readable
// public key (the size of its modulus and the key's ID), and the ID of the strong
// (Ed25519) public key of its resource "StrongKey", with which the factory requires both
// signatures. Exit code 0 when it holds a readable public key, 1 when it does not or the
// record is unreadable. --help (or /?) says what it is first.
#include "UDigSign.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UFileVer.h"
#include "UStream.h"
#include "UStrUtils.h"
#include "UStrongSign.h"

#include <cstdio>

namespace {

void Say(const std::string& line) { std::printf("%s\n", StrToOem(line).c_str()); }

int ModulusBits(const digsign::TBytes& n) {
    if (n.empty()) return 0;
    int bits = static_cast<int>(n.size() - 1) * 8;
    for (unsigned top = n.back(); top; top >>= 1) ++bits;
    return bits;
}

const char kAbout[] =
    "loader.exe carries the public keys that the application's distributives are checked\n"
    "with: its raw-data resources \"PublicKey\" (RSA) and \"StrongKey\" (Ed25519, which\n"
    "makes the factory require both signatures) or \"RootKey\" (Ed25519 root keys, whose\n"
    "statement of signing keys names the keys of the second signature), read by the\n"
    "component factory without running this program (distpack embed-key puts them in).\n"
    "Run by itself it reports its version and the keys it holds with their IDs; exit code\n"
    "0 when it holds a readable public key, 1 when not.\n"
    "Usage: loader.exe [--help | /?]\n";

// The key's ID: the first eight bytes of the MD5 of its record, in hexadecimal.
std::string KeyId(const std::string& record) {
    const digsign::TDigest digest = digsign::MD5(record.data(), record.size());
    std::string id;
    for (size_t i = 0; i < 8; ++i) id += Format("%02x", digest[i]);
    return id;
}

}  // namespace

// The strong key line; never changes the exit code, which tells of the RSA key as before.
void SayStrongKey() {
    std::string bytes, roots;
    const bool hasRoots = ReadRawDataResource(nullptr, kRootKeyResource, roots);
    if (!ReadRawDataResource(nullptr, kStrongKeyResource, bytes)) {
        if (!hasRoots) {
            Say("No strong public key: resource \"StrongKey\" not found; the factory requires the RSA signature "
                "only");
            return;
        }
        // Root keys without a strong key: the statement of signing keys names the keys.
        try {
            std::string ids;
            for (const strongsign::TPublicKey& k : DecodeRootKeys(roots))
                ids += (ids.empty() ? "" : ", ") + KeyIdTextOf(k);
            Say("Root public keys: Ed25519, key IDs " + ids +
                "; the factory requires both signatures, the strong one by a key of the statement of signing keys "
                "they sign");
        } catch (const std::exception& e) {
            Say(std::string("Root public keys are unreadable: resource \"RootKey\" ") + e.what() +
                "; the factory refuses every distributive");
        }
        return;
    }
    try {
        const strongsign::TPublicKey key =
            strongsign::DecodePublicKeyFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Say("Strong public key: Ed25519, key ID " + strongsign::KeyIdText(strongsign::KeyIdOf(key)) +
            "; the factory requires both signatures");
    } catch (const std::exception& e) {
        Say(std::string("Strong public key record is unreadable: ") + e.what() +
            "; the factory refuses every distributive");
    }
}

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string arg = argv[1];
        if (arg != "--help" && arg != "-h" && arg != "/?") {
            std::fprintf(stderr, "loader: unknown argument %s\n%s", arg.c_str(), kAbout);
            return 2;
        }
        std::printf("%s\n", kAbout);
    }
    try {
        const std::string version = GetFileVersionStr(GetAppFileName());
        Say("loader " + (version.empty() ? std::string("(no version information)") : version));
        SayStrongKey();
        std::string record;
        if (!ReadPublicKeyResource(nullptr, record)) {
            Say("No public key: resource \"PublicKey\" not found");
            return 1;
        }
        TRSASSA sign;
        TMemoryStream stream(record);
        sign.PublicKey()->LoadFromStream(stream);
        Say(Format("Public key: %d-bit RSA modulus (key record of %u bytes), key ID %s",
                   ModulusBits(sign.PublicKeyValue().Modulus), static_cast<unsigned>(record.size()),
                   KeyId(record).c_str()));
        return 0;
    } catch (const std::exception& e) {
        Say(std::string("Public key record is unreadable: ") + e.what());
        return 1;
    }
}
