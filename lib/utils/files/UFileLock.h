// Files that several processes of one installation write at once: temporaries with names
// no two processes share, a lock per target seen by every session and every machine that
// opens the folder, and a clean-up that removes only what nobody is writing. None of them
// follows a link planted at a name: what is created is created new, what is deleted is
// deleted only when it is a plain file of that very name.
#pragma once

#include "UDateTimeUtils.h"
#include "UFileKind.h"  // IsRegularFileHandle
#include "UHandle.h"

#include <cstdint>
#include <functional>
#include <string>

// Creates a new file named base + "." + <process id>-<counter> + suffix, only where no
// file, folder or link of that name exists (another name is tried then). The handle
// writes, reads and may rename or delete the file; others may only read it while it is
// open, so a clean-up elsewhere cannot take it away. name receives the name; an invalid
// handle (GetLastError) when the folder refuses. flags are added to the open's own (e.g.
// FILE_FLAG_DELETE_ON_CLOSE for a file that must not outlive a killed process).
TFileHandle CreateUniqueFile(const std::string& base, const std::string& suffix, std::string& name, uint32_t flags = 0);

// Deletes name when it is a plain file of exactly that name that no process has open:
// opened as itself without sharing, a link (a reparse point, or a name the system resolves
// to another file) is left alone with its target, and so is a file in use. True when it
// was deleted.
[[nodiscard]] bool DeleteIfUnused(const std::string& name);
// Whether name is a file DeleteIfUnused would take for its own (a plain file of exactly
// that name that no process has open), without touching it.
[[nodiscard]] bool IsUnusedFile(const std::string& name);

// Renames the open file (opened with DELETE access) over target, replacing it, while the
// handle stays open: no clean-up can take the file away between closing and renaming.
// 0 or the system error.
[[nodiscard]] uint32_t RenameOpenFile(HANDLE file, const std::string& target);
// Deletes the open file (opened with DELETE access) through its handle; 0 or the error.
[[nodiscard]] uint32_t DeleteOpenFile(HANDLE file);

// A lock on one target for every process that opens its folder: the file target +
// ".~dist.lock" held open without sharing. It goes with its holder's handle, so a killed
// holder never leaves it taken. Waits while another process holds it, and while a lock
// file left by a process that went down cannot be removed (read-only, say), at most
// timeoutMs in all, pausing between tries (then EOSError "Cannot lock file ..." saying
// which). A link or a folder at the lock name, also a link that leads nowhere, is refused
// at once. onWait, when given, is called once when the wait begins, with the lock file's
// name, when it was made (0 when that cannot be read) and whether a process holds it (or
// it is a file left behind that cannot be removed). Where the folder refuses the
// lock file altogether (no right to create files there), nothing is held: the caller then
// fails on its own write with its own message.
class TFileLock {
public:
    using TOnWait = std::function<void(const std::string& lockName, TDateTime since, bool held)>;
    TFileLock(const std::string& target, uint32_t timeoutMs, const TOnWait& onWait = TOnWait());
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Held() const { return FHandle.Valid(); }
    // Whether the lock had to wait for another process.
    bool Waited() const { return FWaited; }
    static std::string LockName(const std::string& target);

private:
    TFileHandle FHandle;
    bool FWaited = false;
};
