// Key records for distpack's verbs.
#include "UToolKeys.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UHandle.h"
#include "UStream.h"
#include "UStrUtils.h"
#include "USysUtils.h"

namespace distpack {

bool IsPrivateKey(const digsign::TRSAKeyValue& key) { return key.Exponent.size() > 8; }

std::string ReadKeyRecord(const std::string& name) {
    std::string bytes = ReadFileBytes(name);
    if (bytes.compare(0, 2, "MZ") != 0) return bytes;
    TModuleHandle module(LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        throw Exception(Format("Cannot load %s as resource file, error: %s", name.c_str(),
                               SysErrorMessage(GetLastError(), name).c_str()));
    std::string record;
    bool found = ReadPublicKeyResource(module.Get(), record);
    module.Reset();
    if (!found) throw Exception(Format("Resource \"PublicKey\" not found in %s", name.c_str()));
    return record;
}

void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name) {
    TMemoryStream stream(record);
    try {
        key.LoadFromStream(stream);
    } catch (const std::exception& e) {
        throw Exception(Format("%s is not a key record: %s", name.c_str(), e.what()));
    }
}

}  // namespace distpack
