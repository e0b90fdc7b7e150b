// distpack embed-key and extract-key: the public keys as a program's resources.
#pragma once

#include "UCommandLine.h"

#include <vector>

namespace distpack {

struct TEmbedKeyOptions {
    std::string Exe;
    std::vector<std::string> Keys;  // an RSA key record, an ed25519.pub, root.pub files
    bool RemoveStrong = false;      // --remove-strong-key
};
int EmbedKey(const TEmbedKeyOptions& o);
void AddEmbedKey(TCommandLine& line);

struct TExtractKeyOptions {
    std::string Exe, Out, StrongOut;
};
int ExtractKey(const TExtractKeyOptions& o);
void AddExtractKey(TCommandLine& line);

}  // namespace distpack
