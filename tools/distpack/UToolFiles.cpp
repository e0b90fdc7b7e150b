// Names, folders and new files of distpack's verbs.
#include "UToolFiles.h"

#include "UHandle.h"
#include "UReport.h"
#include "UStream.h"
#include "UStrUtils.h"
#include "USysUtils.h"

namespace distpack {

std::string FullName(const std::string& name) {
    if (name.empty()) throw Exception(Format("Invalid file name \"%s\"", name.c_str()));
    return ExpandFileName(name);
}

std::string NotAFile(const std::string& full) {
    // The tool's own inputs may be links; what it must never open is a pipe or a device.
    const std::string kind = NotARegularFile(full);
    // Compares with the exact words NotARegularFile returns; if they were changed there, links
    // would be refused here.
    return kind == "a link" ? std::string() : kind;
}

std::string ExistingFile(const std::string& name, const char* what) {
    std::string full = FullName(name);
    // Asked before the existence check, so that a folder or a pipe is reported as what it is and
    // not as "not found".
    const std::string kind = NotAFile(full);
    if (!kind.empty()) throw Exception(Format("%s %s is %s, not a file", what, full.c_str(), kind.c_str()));
    if (!FileExistsA(full)) throw Exception(Format("%s %s not found", what, full.c_str()));
    return full;
}

std::string AppDir(const std::string& name) {
    const std::string appDir = AddPathDelimiter(FullName(name));
    if (!DirectoryExists(appDir)) throw Exception(Format("Folder %s not found", appDir.c_str()));
    return appDir;
}

std::unique_ptr<TFileReplacer> NewFile(const std::string& target, bool secret) {
    auto file = std::make_unique<TFileReplacer>(target);
    // Closed to others before the secret is in it.
    if (secret) RestrictFileToCurrentUser(file->TempName());
    return file;
}

std::unique_ptr<TFileReplacer> NewFile(const std::string& target, const std::string& bytes, bool secret) {
    // The restriction is set inside this call, so Write must come after it. The target gets the
    // content at Commit, which is left to the caller.
    std::unique_ptr<TFileReplacer> file = NewFile(target, secret);
    file->Stream().Write(bytes.data(), bytes.size());
    return file;
}

namespace {
bool MoveReplacing(const std::string& from, const std::string& to) {
    // Replacing lets a leftover ".old~" file from an earlier run be overwritten instead of
    // blocking the move.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
}  // namespace

void PlaceTogether(const std::vector<TFileReplacer*>& files, const std::vector<std::string>& gone,
                   const char* unchanged) {
    struct TAside {
        std::string Target, Aside;
    };
    std::vector<TAside> aside;
    // Holds just the targets committed by this call, so rollBack does not delete a file it did not
    // place.
    std::vector<std::string> placed;
    // A placed new file goes again (its content is still in the caller's hands); the old
    // ones come back.
    auto rollBack = [&] {
        // Needed for targets that had no old file: no move back would overwrite them, and half of
        // a new pair would remain.
        for (const std::string& target : placed) DeleteFileA(target.c_str());
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) MoveReplacing(it->Aside, it->Target);
    };
    // Files in gone are moved aside like the others but get no successor, so the last loop is what
    // removes them.
    std::vector<std::string> targets = gone;
    for (TFileReplacer* f : files) targets.push_back(f->Target());
    for (const std::string& target : targets) {
        if (!FileOrDirExists(target)) continue;
        const std::string old = target + ".old~";
        if (!MoveReplacing(target, old)) {
            // Read before rollBack, whose own file calls would overwrite the error code.
            const DWORD err = GetLastError();
            rollBack();
            throw Exception(Format("Cannot replace %s, error: %s; %s is unchanged", target.c_str(),
                                   SysErrorMessage(err, target).c_str(), unchanged));
        }
        // Noted only after the move succeeded, so rollBack moves back what really was moved.
        aside.push_back({target, old});
    }
    for (TFileReplacer* f : files) {
        try {
            // With root.key placed and root.pub failing, rollBack deletes the new root.key and
            // then moves both ".old~" files back.
            f->Commit();
        } catch (const EOSError& e) {
            rollBack();
            throw Exception(Format("Cannot write %s, error: %s; %s is unchanged", f->Target().c_str(),
                                   SysErrorMessage(e.ErrorCode(), f->Target()).c_str(), unchanged));
        }
        placed.push_back(f->Target());
    }
    // The new files are all in place by now, so a failed deletion is a warning and not a reason to
    // roll back. The user is told because the leftover may be an old private key.
    for (const TAside& a : aside)
        if (!DeleteFileA(a.Aside.c_str()))
            Err(Format("distpack: the old file %s stays beside the new one: delete it yourself", a.Aside.c_str()));
}

}  // namespace distpack
