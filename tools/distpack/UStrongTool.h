// distpack's side of the strong signature: the Ed25519 key pair beside the RSA pair,
// the passphrase that may protect its private key, the side file that pack writes, and
// the strong public key that verify, check and embed-key take from a file or a program.
#pragma once

#include "UStrongSign.h"

#include <functional>
#include <optional>
#include <string>

// The passphrase from a file (its first line) or an environment variable, never from the
// command line; none when neither is named. Exception when the one named is missing or
// empty.
std::optional<std::string> ReadPassphrase(const std::string& fileName, const std::string& envName);

// A new key pair from the system's random generator: the bytes of the private key file
// (sealed under passphrase when given) and of the public key file.
struct TNewStrongPair {
    std::string PrivateFile;
    std::string PublicFile;
    std::string KeyId;
};
TNewStrongPair MakeStrongPair(const std::optional<std::string>& passphrase);

// An opened private key, ready to sign.
struct TStrongSigner {
    strongsign::TSeed Seed{};
    strongsign::TPublicKey PublicKey{};
    std::string KeyId;
};
// Exception "<file> <reason>" when it cannot be read or opened.
TStrongSigner OpenStrongSigner(const std::string& keyFile, const std::optional<std::string>& passphrase);

// The side file of the distributive whose whole bytes dist holds open.
std::string MakeSideFile(const TStrongSigner& signer, HANDLE dist, const std::string& distFileSpec);

// A key file, or a program holding the key as its resource: decode gets the resource's
// bytes, or null for a file (it then reads the file itself); false when the program
// holds no such resource. A resource that decode refuses names the resource and program.
bool ReadKeyFromFileOrProgram(const std::string& fileName, const char* resource,
                              const std::function<void(const std::string* bytes)>& decode);

// A strong public key file ("ed25519.pub") or a program holding one as its resource
// "StrongKey"; false when the program holds none. Exception when it cannot be read.
[[nodiscard]] bool ReadStrongPublicKey(const std::string& fileName, strongsign::TPublicKey& key);

// The strong public key for verify and check: strongKeyOption (a key file or a program),
// else the one a program given as keyName holds, else ed25519.pub beside a key record
// given as keyName; false for none.
[[nodiscard]] bool FindStrongKey(const std::string& strongKeyOption, const std::string& keyName,
                                 strongsign::TPublicKey& key);

std::string KeyIdOfKey(const strongsign::TPublicKey& key);
