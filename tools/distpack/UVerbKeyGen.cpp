// distpack keygen: a new key pair.
#include "UDistpack.h"

#include "UDigSign.h"
#include "UFileUtils.h"
#include "UStream.h"

namespace distpack {
namespace {

// A new file written whole beside its target under a temporary name; removed unless it
// was put in place.
class TNewFile {
public:
    TNewFile(const std::string& target, const std::string& bytes, bool secret) : FTarget(target) {
        char buf[MAX_PATH + 1];
        if (!GetTempFileNameA(ExtractFilePath(target).c_str(), "~dk", 0, buf))
            throw Exception(Format("Cannot create a file in %s, error: %s", ExtractFilePath(target).c_str(),
                                   SysErrorMessage(GetLastError()).c_str()));
        FTemp = buf;
        try {
            // Closed to others before the secret is in it.
            if (secret) RestrictFileToCurrentUser(FTemp);
            TFileStream file(FTemp, TFileMode::OpenReadWrite);
            file.Write(bytes.data(), bytes.size());
            if (!FlushFileBuffers(file.Handle()))
                throw Exception(Format("Cannot write %s, error: %s", FTemp.c_str(), SysErrorMessage(GetLastError()).c_str()));
        } catch (...) {
            DeleteFileA(FTemp.c_str());
            throw;
        }
    }
    ~TNewFile() {
        if (!FTemp.empty()) DeleteFileA(FTemp.c_str());
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    const std::string& Temp() const { return FTemp; }
    const std::string& Target() const { return FTarget; }
    void Placed() { FTemp.clear(); }

private:
    std::string FTarget, FTemp;
};

bool MoveReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Puts the new files in place all together or not at all: the old ones are moved aside
// first, then the new ones in; any refusal puts every old file back where it was.
void PlaceTogether(std::vector<TNewFile*> files) {
    struct TAside {
        std::string Target, Aside;
    };
    std::vector<TAside> aside;
    std::vector<TNewFile*> placed;
    auto rollBack = [&] {
        for (TNewFile* f : placed) MoveReplacing(f->Target(), f->Temp());
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) MoveReplacing(it->Aside, it->Target);
    };
    for (TNewFile* f : files) {
        if (!FileOrDirExists(f->Target())) continue;
        const std::string old = f->Target() + ".old~";
        if (!MoveReplacing(f->Target(), old)) {
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot replace %s, error: %s; the old key pair is unchanged", f->Target().c_str(),
                                   SysErrorMessage(err, f->Target()).c_str()));
        }
        aside.push_back({f->Target(), old});
    }
    for (TNewFile* f : files) {
        if (!MoveReplacing(f->Temp(), f->Target())) {
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot write %s, error: %s; the old key pair is unchanged", f->Target().c_str(),
                                   SysErrorMessage(err, f->Target()).c_str()));
        }
        placed.push_back(f);
    }
    for (TNewFile* f : files) f->Placed();
    for (const TAside& a : aside)
        if (!DeleteFileA(a.Aside.c_str()))
            Err(Format("distpack: the old file %s stays beside the new one: delete it yourself", a.Aside.c_str()));
}

int KeyGen(const TVerb& a) {
    const std::string dir = AddPathDelimiter(FullName(a.Arg(0)));
    const std::string privateName = dir + "private.key", publicName = dir + "public.key";
    if (FileOrDirExists(privateName) && !a.Has("--force"))
        throw Exception(Format("%s already exists; --force replaces it (distributives signed with it then need "
                               "the new public key)",
                               privateName.c_str()));
    CheckDirAccess(dir);
    TRSASSA sign;
    sign.GenerateKeys();
    TMemoryStream privateRecord, publicRecord;
    sign.PrivateKey()->SaveToStream(privateRecord);
    sign.PublicKey()->SaveToStream(publicRecord);
    // Both records are written whole before either replaces its file: an old private key
    // is never left without its public key, nor the reverse.
    TNewFile privateFile(privateName, privateRecord.Bytes(), true);
    TNewFile publicFile(publicName, publicRecord.Bytes(), false);
    PlaceTogether({&privateFile, &publicFile});
    // The key record has no encrypted form: what protects it is the file's access list,
    // so say what the file system kept of it.
    if (FileAdmitsOnlyCurrentUser(privateName))
        Out("Private key: " + privateName + " (keep it secret; its access list admits only the current user)");
    else
        Out("Private key: " + privateName + " (keep it secret; an access list admitting only the current user was "
            "set, but this file system does not keep it: the file is as readable as its folder, so keep it in a "
            "folder only you can read)");
    Out("Public key:  " + publicName);
    return kExitOk;
}

}  // namespace

void AddKeyGen(CLI::App& root, TVerbs& verbs) {
    verbs.push_back(std::make_unique<TVerb>(root, "keygen", "keygen DIR [--force]",
                                            "New 512-bit key pair as DIR\\private.key and DIR\\public.key. An existing\n"
                                            "private key is only replaced with --force."));
    TVerb& v = *verbs.back();
    v.Positional("DIR", "folder of the key pair").Flag("--force", "replace an existing private key");
    v.Run = [&v] { return KeyGen(v); };
}

}  // namespace distpack
