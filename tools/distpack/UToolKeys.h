// The RSA key records the verbs read: from a record file or a program's resource, told
// apart as private or public.
#pragma once

#include "UDigSign.h"

#include <string>

namespace distpack {

// A private exponent of a 512-bit key is as long as the modulus; a public one is short
// (65537). Telling them apart keeps a private key out of loader.exe and a public key
// away from signing.
bool IsPrivateKey(const digsign::TRSAKeyValue& key);
// The key record of a record file, or of the "PublicKey" resource of a program.
std::string ReadKeyRecord(const std::string& name);
void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name);

}  // namespace distpack
