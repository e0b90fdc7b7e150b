/*
 * Gives callers the factory and looks up file specs through it. LintraFactoryIntf prefers the
 * installed gAccess function and otherwise rebuilds the interface from the text stored in global
 * memory; both alias lookups depend on it.
 */
#include "ULintraAccess.h"

#include "UComUtils.h"
#include "UGlobalMem.h"
#include "USysUtils.h"

namespace {

// Read without a lock, so SetLintraFactoryAccess has to run before other threads start looking up
// the factory.
TLintraFactoryAccess gAccess = nullptr;

// Without the factory's layer in this module only a published factory can answer.
ComRef<ILintraFactory> PublishedFactory() {
    std::string value;
    if (!LoadStrFromGlobalMem(GetLintraFactoryId(), value))
        throw Exception("LintraFactory(): the component factory is not available in this module");
    ComRef<IUnknown> unk = StrToIntf(value);
    return QueryOrRaise<ILintraFactory>(unk);
}

}  // namespace

void SetLintraFactoryAccess(TLintraFactoryAccess access) { gAccess = access; }

ComRef<ILintraFactory> LintraFactoryIntf() { return gAccess ? gAccess() : PublishedFactory(); }

std::string GetLintraFactoryId() { return "LintraFactory"; }

bool IsLintraFactoryLoaded() {
    std::string value;
    return LoadStrFromGlobalMem(GetLintraFactoryId(), value);
}

bool FindFileSpecByAlias(const std::string& alias, std::string& fileSpec) {
    // Cleared first so that a miss or an exception leaves it empty; alias must therefore not be
    // the same string.
    fileSpec.clear();
    ComRef<ILintraFactory> factory = LintraFactoryIntf();
    if (!factory) return false;
    BStr wideAlias(AnsiToWide(alias));
    BStr path;
    unsigned char found = 0;
    OleCheck(factory->GetFileSpecByAlias(wideAlias.Get(), path.Put(), &found));
    if (found) fileSpec = BstrToAnsi(path.Get());
    return found != 0;
}

std::string FileSpecByAlias(const std::string& alias) {
    std::string fileSpec;
    // A null factory ends in this exception too, just like an unknown alias.
    if (!FindFileSpecByAlias(alias, fileSpec))
        throw Exception(Format("По алиасу \"%s\" не найдено записей в Lintra-реестре", alias.c_str()));
    return fileSpec;
}
