// distpack pack: one file, or every versioned file of an application's registry, packed
// and signed into its distributive.
#pragma once

#include "UCommandLine.h"

namespace distpack {

struct TPackOptions {
    std::string File;      // or Registry
    std::string Registry;  // the application folder
    std::string Key, Bootstrap, Version, App, Root, StrongKey;
    bool Force = false, NoStrong = false;
    TPassphraseOptions Passphrase;
};
int Pack(const TPackOptions& o);
void AddPack(TCommandLine& line);

}  // namespace distpack
