// distpack embed-key and extract-key: the public key as a program's resource.
#include "UVerbKeyResource.h"

#include "UReport.h"
#include "UToolFiles.h"
#include "UToolKeys.h"

#include "UDist.h"
#include "UFileUtils.h"
#include "UPEImage.h"
#include "UStream.h"
#include "UKeyTool.h"
#include "UStrongTool.h"

#include <algorithm>

#include <vector>

namespace distpack {
namespace {

// Resource names are looked up in upper case; store the names that way.
const char kResourceName[] = "PUBLICKEY";
const char kStrongResourceName[] = "STRONGKEY";
const char kRootResourceName[] = "ROOTKEY";

// The windowless enumeration passes list through untouched; it is the address of the caller's
// vector. TRUE asks for the next language.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// shown: the user's file, which the messages name (the work is done on a copy).
[[noreturn]] void RaiseResourceError(const char* what, const std::string& shown,
                                     const char* name = kPublicKeyResource) {
    // Read before anything else, because building the message may itself change the thread's last
    // error.
    DWORD err = GetLastError();
    throw Exception(Format("Cannot write resource \"%s\" into %s (%s), error: %s", name, shown.c_str(), what,
                           SysErrorMessage(err, shown).c_str()));
}

// The keys just written into the work copy must read back as written (read: the reader
// of that resource, false when there is none); otherwise the user's program stays as it was.
template <class Keys>
void CheckReadBack(const std::string& work, const std::string& exe, const char* resource, const char* what,
                   const Keys& written, bool (*read)(const std::string&, Keys&)) {
    Keys back;
    bool found = false;
    try {
        found = read(work, back);
    } catch (const std::exception&) {}
    if (!found || back != written)
        throw Exception(
            Format("The resource \"%s\" cannot be read back from %s as the %s written; it was "
                   "left unchanged",
                   resource, exe.c_str(), what));
}

// An empty record removes the resource.
void WriteKeyResource(const std::string& exe, const std::string& record, const std::string& shown,
                      const char* name = kPublicKeyResource, const char* storedName = kResourceName) {
    // Every language of an earlier key goes, so that only this one can be found.
    std::vector<WORD> languages;
    {
        TModuleHandle m(LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!m) RaiseResourceError("load", shown, name);
        EnumResourceLanguagesA(m.Get(), RT_RCDATA, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    }
    HANDLE update = BeginUpdateResourceA(exe.c_str(), FALSE);
    if (!update) RaiseResourceError("BeginUpdateResource", shown, name);
    bool ok = true;
    for (WORD language : languages) ok = ok && UpdateResourceA(update, RT_RCDATA, storedName, language, nullptr, 0);
    if (!record.empty())
        ok = ok && UpdateResourceA(update, RT_RCDATA, storedName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                   const_cast<char*>(record.data()), static_cast<DWORD>(record.size()));
    if (!ok) {
        DWORD err = GetLastError();
        EndUpdateResourceA(update, TRUE);
        SetLastError(err);
        RaiseResourceError("UpdateResource", shown, name);
    }
    if (!EndUpdateResourceA(update, FALSE)) RaiseResourceError("EndUpdateResource", shown, name);
}

}  // namespace

int EmbedKey(const TEmbedKeyOptions& o) {
    const std::string exe = ExistingFile(o.Exe);
    const std::vector<std::string>& keys = o.Keys;
    std::string record, keyName, strongRecord, strongName;
    strongsign::TPublicKey strongKey;
    keystatement::TPublicKeyList rootKeys;
    std::vector<std::string> rootNames;
    for (const std::string& given : keys) {
        const std::string name = ExistingFile(given);
        const std::string bytes = ReadFileBytes(name);
        if (bytes.compare(0, 4, "OKEY") == 0 || bytes.compare(0, 4, "ORSK") == 0)
            throw Exception(Format("%s holds a %s private key; only the public key goes into %s", name.c_str(),
                                   bytes[1] == 'K' ? "strong" : "root", exe.c_str()));
        if (bytes.compare(0, 4, "ORPK") == 0) {
            const strongsign::TPublicKey root = LoadStrongPublicKeyFile(name, strongsign::TKeyRole::Root);
            if (std::find(rootKeys.begin(), rootKeys.end(), root) != rootKeys.end())
                throw Exception(Format("%s is a root public key given twice", name.c_str()));
            if (rootKeys.size() == kMaxRootKeys)
                throw Exception(
                    Format("A program holds at most %u root public keys", static_cast<unsigned>(kMaxRootKeys)));
            rootKeys.push_back(root);
            rootNames.push_back(name);
            continue;
        }
        if (IsSealedKeyRecord(bytes))
            throw Exception(
                Format("%s holds a sealed private key; only the public key goes into %s", name.c_str(), exe.c_str()));
        if (bytes.compare(0, 4, "OPUB") == 0) {
            if (!strongName.empty())
                throw Exception(Format("%s and %s are two strong public keys; a program holds one", strongName.c_str(),
                                       name.c_str()));
            strongKey = LoadStrongPublicKeyFile(name);
            strongRecord = strongsign::EncodePublicKeyFile(strongKey);
            strongName = name;
            continue;
        }
        if (!keyName.empty())
            throw Exception(
                Format("%s and %s are two RSA public keys; a program holds one", keyName.c_str(), name.c_str()));
        TRSASSA sign;
        LoadKey(*sign.PublicKey(), bytes, name);
        if (IsPrivateKey(sign.PublicKeyValue()))
            throw Exception(
                Format("%s holds a private key; only the public key goes into %s", name.c_str(), exe.c_str()));
        TMemoryStream canonical;
        sign.PublicKey()->SaveToStream(canonical);
        record = canonical.Bytes();
        keyName = name;
    }

    const bool removeStrong = o.RemoveStrong;
    if (removeStrong && !strongRecord.empty())
        throw EUsage("--remove-strong-key and a strong public key to embed: give one of them");

    // The resource writer takes a cut program for whole and writes a larger one that
    // cannot start: only a whole image is changed.
    {
        const std::string image = ReadFileBytes(exe);
        std::string reason;
        if (!CheckPEImage(reinterpret_cast<const uint8_t*>(image.data()), image.size(), reason))
            throw Exception(
                Format("%s is not a whole program file (%s); it was left unchanged", exe.c_str(), reason.c_str()));
    }

    // The program is changed in a copy and put in place only when every key reads back.
    const std::string work = exe + ".embed.tmp";
    if (!CopyFileA(exe.c_str(), work.c_str(), FALSE))
        throw Exception(Format("Cannot copy %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    try {
        if (!record.empty()) {
            WriteKeyResource(work, record, exe);
            std::string back;
            try {
                back = ReadKeyRecord(work);
            } catch (const std::exception&) {
                throw Exception(Format("The resource \"PublicKey\" cannot be read back from %s; it was left unchanged",
                                       exe.c_str()));
            }
            if (back != record)
                throw Exception(
                    Format("The resource \"PublicKey\" read back from %s is not the key written", exe.c_str()));
        }
        if (!strongRecord.empty()) {
            WriteKeyResource(work, strongRecord, exe, kStrongKeyResource, kStrongResourceName);
            CheckReadBack(work, exe, kStrongKeyResource, "key", strongKey, &ReadStrongPublicKey);
        }
        if (!rootKeys.empty()) {
            WriteKeyResource(work, EncodeRootKeys(rootKeys), exe, kRootKeyResource, kRootResourceName);
            CheckReadBack(work, exe, kRootKeyResource, "keys", rootKeys, &ReadRootPublicKeys);
        }
        if (removeStrong) {
            WriteKeyResource(work, std::string(), exe, kStrongKeyResource, kStrongResourceName);
            strongsign::TPublicKey none;
            if (ReadStrongPublicKey(work, none))
                throw Exception(Format("The resource \"%s\" cannot be removed from %s; it was left unchanged",
                                       kStrongKeyResource, exe.c_str()));
        }
        if (!MoveFileExA(work.c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING))
            throw Exception(
                Format("Cannot replace %s, error: %s", exe.c_str(), SysErrorMessage(GetLastError(), exe).c_str()));
    } catch (...) {
        DeleteFileA(work.c_str());
        throw;
    }
    if (!record.empty())
        Out(Format("Public key %s written into %s as resource \"PublicKey\" (%u bytes)", keyName.c_str(), exe.c_str(),
                   static_cast<unsigned>(record.size())));
    if (!strongRecord.empty())
        Out(Format("Strong public key %s (key ID %s) written into %s as resource \"%s\" (%u bytes)", strongName.c_str(),
                   KeyIdOfKey(strongKey).c_str(), exe.c_str(), kStrongKeyResource,
                   static_cast<unsigned>(strongRecord.size())));
    for (size_t i = 0; i < rootKeys.size(); ++i)
        Out(Format("Root public key %s (key ID %s) written into %s as resource \"%s\"", rootNames[i].c_str(),
                   KeyIdOfKey(rootKeys[i]).c_str(), exe.c_str(), kRootKeyResource));
    if (removeStrong) Out(Format("Resource \"%s\" removed from %s", kStrongKeyResource, exe.c_str()));
    strongsign::TPublicKey held;
    if (!rootKeys.empty() && ReadStrongPublicKey(exe, held))
        Err(
            Format("distpack: warning: %s also holds the strong key %s, which it follows instead of its root keys; "
                   "--remove-strong-key removes it",
                   exe.c_str(), KeyIdOfKey(held).c_str()));
    return kExitOk;
}

int ExtractKey(const TExtractKeyOptions& o) {
    const std::string exe = ExistingFile(o.Exe);
    const std::string out = FullName(o.Out);
    const std::string record = ReadKeyRecord(exe);
    strongsign::TPublicKey strongKey;
    const bool strong = ReadStrongPublicKey(exe, strongKey);
    if (!o.StrongOut.empty() && !strong)
        throw Exception(Format("Resource \"%s\" not found in %s", kStrongKeyResource, exe.c_str()));
    WriteFileAtomic(out, record);
    Out(Format("Resource \"PublicKey\" of %s written to %s (%u bytes)", exe.c_str(), out.c_str(),
               static_cast<unsigned>(record.size())));
    if (!o.StrongOut.empty()) {
        const std::string strongOut = FullName(o.StrongOut);
        WriteFileAtomic(strongOut, strongsign::EncodePublicKeyFile(strongKey));
        Out(Format("Resource \"%s\" of %s (key ID %s) written to %s", kStrongKeyResource, exe.c_str(),
                   KeyIdOfKey(strongKey).c_str(), strongOut.c_str()));
    } else if (strong) {
        Out(Format("Strong public key of %s: key ID %s", exe.c_str(), KeyIdOfKey(strongKey).c_str()));
    } else {
        Out(Format("%s holds no strong public key", exe.c_str()));
    }
    return kExitOk;
}

void AddEmbedKey(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TEmbedKeyOptions>("embed-key", "embed-key EXE KEY... [--remove-strong-key]",
                                    R"(Writes each public key into EXE: an RSA key record as its raw-data resource
"PublicKey", an Ed25519 key (ed25519.pub) as its raw-data resource "StrongKey",
root public keys (root.pub, one or more) together as its resource "RootKey". A
loader with "RootKey" and no "StrongKey" accepts the signing keys of a statement.)",
                                    EmbedKey);
    app.add_option("EXE", o.Exe, "the program")->required();
    app.add_option("KEY", o.Keys, "a public key: an RSA key record, ed25519.pub or root.pub")->required();
    app.add_flag("--remove-strong-key", o.RemoveStrong,
                 "remove the resource \"StrongKey\" (a loader with root keys then follows them)");
}

void AddExtractKey(TCommandLine& line) {
    auto [app, o] =
        line.Verb<TExtractKeyOptions>("extract-key", "extract-key EXE OUT.KEY [--strong OUT.PUB]",
                                      R"(Writes the "PublicKey" resource of EXE to OUT.KEY (and its "StrongKey" to
OUT.PUB); prints the ID of the strong key it holds.)",
                                      ExtractKey);
    app.add_option("EXE", o.Exe, "the program")->required();
    app.add_option("OUT.KEY", o.Out, "the key record written")->required();
    app.add_option("--strong", o.StrongOut, "the strong public key file written")->type_name("OUT.PUB");
}

}  // namespace distpack
