// The RSA key records the verbs read: from a record file or a program's resource, told
// apart as private or public.
#pragma once

#include "UDigSign.h"

#include <optional>
#include <string>

namespace distpack {

// A private exponent of a 512-bit key is as long as the modulus; a public one is short
// (65537). Telling them apart keeps a private key out of loader.exe and a public key
// away from signing.
bool IsPrivateKey(const digsign::TRSAKeyValue& key);
// The key record of a record file, or of the "PublicKey" resource of a program.
std::string ReadKeyRecord(const std::string& name);
void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name);

// A private key record sealed under a passphrase, as keygen stores it with one: "OSRA",
// format 1, scrypt's log2 N, r and p, 16 bytes of salt, the HMAC-SHA-256 of everything
// before it and of what follows, then the record XOR a key stream. scrypt(passphrase,
// salt) gives the key stream and, after it, the 32-byte key of the HMAC.
std::string SealKeyRecord(const std::string& record, const std::string& passphrase);
bool IsSealedKeyRecord(const std::string& bytes);
// The private key record in the file name: as it is, or opened with passphrase. Exception
// "<name> is protected by a passphrase, and none was given" / "... cannot be opened: wrong
// passphrase" / "... is damaged ...".
std::string ReadPrivateKeyRecord(const std::string& name, const std::optional<std::string>& passphrase);

}  // namespace distpack
