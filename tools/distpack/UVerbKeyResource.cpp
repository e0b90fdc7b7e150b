// distpack embed-key and extract-key: the public key as a program's resource.
#include "UDistpack.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UPEImage.h"
#include "UStream.h"

#include <vector>

namespace distpack {
namespace {

// Resource names are looked up in upper case; store the name that way.
const char kResourceName[] = "PUBLICKEY";

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// shown: the user's file, which the messages name (the work is done on a copy).
[[noreturn]] void RaiseResourceError(const char* what, const std::string& shown) {
    DWORD err = GetLastError();
    throw Exception(Format("Cannot write resource \"PublicKey\" into %s (%s), error: %s", shown.c_str(), what,
                           SysErrorMessage(err, shown).c_str()));
}

void WriteKeyResource(const std::string& exe, const std::string& record, const std::string& shown) {
    // Every language of an earlier key goes, so that only this one can be found.
    std::vector<WORD> languages;
    {
        TModuleHandle m(LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!m) RaiseResourceError("load", shown);
        EnumResourceLanguagesA(m.Get(), RT_RCDATA, kPublicKeyResource, CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
    }
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update) RaiseResourceError("BeginUpdateResource", shown);
    bool ok = true;
    for (WORD language : languages)
        ok = ok && UpdateResourceA(update, RT_RCDATA, kResourceName, language, nullptr, 0);
    ok = ok && UpdateResourceA(update, RT_RCDATA, kResourceName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                               const_cast<char*>(record.data()), static_cast<DWORD>(record.size()));
    if (!ok) {
        DWORD err = GetLastError();
        EndUpdateResourceA(update, TRUE);
        SetLastError(err);
        RaiseResourceError("UpdateResource", shown);
    }
    if (!EndUpdateResourceA(update, FALSE)) RaiseResourceError("EndUpdateResource", shown);
}

int EmbedKey(const TVerb& a) {
    const std::string exe = ExistingFile(a.Arg(0));
    const std::string keyName = ExistingFile(a.Arg(1));
    TRSASSA sign;
    LoadKey(*sign.PublicKey(), ReadFileBytes(keyName), keyName);
    if (IsPrivateKey(sign.PublicKeyValue()))
        throw Exception(Format("%s holds a private key; only the public key goes into %s", keyName.c_str(),
                               exe.c_str()));
    TMemoryStream canonical;
    sign.PublicKey()->SaveToStream(canonical);
    const std::string record = canonical.Bytes();

    // The resource writer takes a cut program for whole and writes a larger one that
    // cannot start: only a whole image is changed.
    {
        const std::string image = ReadFileBytes(exe);
        std::string reason;
        if (!CheckPEImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), reason))
            throw Exception(Format("%s is not a whole program file (%s); it was left unchanged", exe.c_str(),
                                   reason.c_str()));
    }

    // The program is changed in a copy and put in place only when the key reads back.
    const std::string work = exe + ".embed.tmp";
    if (!CopyFileA(exe.c_str(), work.c_str(), FALSE))
        throw Exception(Format("Cannot copy %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    try {
        WriteKeyResource(work, record, exe);
        std::string back;
        try {
            back = ReadKeyRecord(work);
        } catch (const std::exception&) {
            throw Exception(Format("The resource \"PublicKey\" cannot be read back from %s; it was left unchanged",
                                   exe.c_str()));
        }
        if (back != record)
            throw Exception(Format("The resource \"PublicKey\" read back from %s is not the key written", exe.c_str()));
        if (!MoveFileExA(work.c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw Exception(Format("Cannot replace %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    } catch (...) {
        DeleteFileA(work.c_str());
        throw;
    }
    Out(Format("Public key %s written into %s as resource \"PublicKey\" (%u bytes)", keyName.c_str(), exe.c_str(),
               static_cast<unsigned>(record.size())));
    return kExitOk;
}

int ExtractKey(const TVerb& a) {
    const std::string exe = ExistingFile(a.Arg(0));
    const std::string out = FullName(a.Arg(1));
    const std::string record = ReadKeyRecord(exe);
    WriteFileAtomic(out, record);
    Out(Format("Resource \"PublicKey\" of %s written to %s (%u bytes)", exe.c_str(), out.c_str(),
               static_cast<unsigned>(record.size())));
    return kExitOk;
}

}  // namespace

void AddEmbedKey(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(root, "embed-key", "embed-key EXE PUBLIC.KEY",
                                            "Writes the public key into EXE as its raw-data resource \"PublicKey\"."));
    TVerb& v = *verbs.back();
    v.Positional("EXE", "the program").Positional("PUBLIC.KEY", "the public key record");
    v.Run = [&v] { return EmbedKey(v); };
}

void AddExtractKey(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(root, "extract-key", "extract-key EXE OUT.KEY",
                                            "Writes the \"PublicKey\" resource of EXE to OUT.KEY."));
    TVerb& v = *verbs.back();
    v.Positional("EXE", "the program").Positional("OUT.KEY", "the key record written");
    v.Run = [&v] { return ExtractKey(v); };
}

}  // namespace distpack
