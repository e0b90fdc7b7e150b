// distpack keygen: a new RSA key pair and a new Ed25519 pair in one folder.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TKeyGenOptions {
    std::string Dir;
    bool Force = false;
    bool Root = false;  // the root key pair instead
    TPassphraseOptions Passphrase;
};
int KeyGen(const TKeyGenOptions& o);
void AddKeyGen(TCommandLine& line);

}  // namespace distpack
