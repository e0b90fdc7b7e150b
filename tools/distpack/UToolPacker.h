// The packer distpack works with, and the application's key that its distributives are
// checked with.
#pragma once

#include "PackerLib_TLB_Prepared.h"

#include <string>

class TDistPacker;

namespace distpack {

// The packer library: the file that the environment variable DISTPACK_PACKER names, else
// PackerLib.dll beside distpack.exe; the message of either failure says where it goes.
extern const char kPackerVariable[], kPackerDllName[];
ComRef<IPacker> LoadPacker();

// The public key of keyOption (--key), default the application's loader.exe, as a packer
// that verifies with it; and the loader's policy: with a strong key (strongKeyOption,
// else the one the loader holds, else ed25519.pub beside a key record) both signatures
// must verify, as the factory then requires. The strong key's ID; empty without one. A
// loader with root keys and no strong key: the statement of signing keys in the
// application's .dist decides (its sequence record is not raised).
std::string LoadAppKey(TDistPacker& dp, const std::string& keyOption, const std::string& strongKeyOption,
                       const std::string& appDir);

}  // namespace distpack
