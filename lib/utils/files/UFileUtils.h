// File and path helpers of the system.
#pragma once

#include "UFileKind.h"  // IsDeviceName
#include "UFilePaths.h"
#include "USysUtils.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;
class TFileStream;

// ---- Application paths
// Folder of the process's executable, with trailing separator.
std::string GetExeFolder();
// Full path of the process's executable (asserted not empty).
std::string GetAppFileName();
// Full path of the file of the current module (a library's own file in a library).
std::string GetModuleFileSpec();
// True when the file's extension (dot included) equals one of exts, ASCII case ignored.
bool ExtInList(const std::string& fileName, const std::vector<std::string>& exts);

// ---- Exception classes chosen by the caller
// Several helpers raise an exception of a class their caller picks; the class is given
// as its raiser, RaiseAs<EFoo>. The default everywhere is the base class Exception.
using TExceptClass = void (*)(const std::string& message);
template <class E>
void RaiseAs(const std::string& message) {
    throw E(message);
}
[[noreturn]] void RaiseWith(TExceptClass cls, const std::string& message);

// ---- File utilities
// Full, normalised path of name taken relative to the folder of base (a file name;
// a folder ends with "\"). Raises when that folder does not exist. The process's
// current folder is not touched.
std::string ExpandFileNameEx(const std::string& name, const std::string& base);
// The folder of base checked and made full once, for many names expanded against it
// with ExpandFileNameEx's results: a list of names under one base folder then asks the
// system about that folder once.
class TExpandBase {
public:
    explicit TExpandBase(const std::string& base);  // raises ExpandFileNameEx's error
    std::string Expand(const std::string& name) const;

private:
    std::string FFolder;  // full, with trailing "\"
    std::string FDrive;
};
// name relative to the folder of base (empty base: the current folder), for messages;
// the full name when that climbs three levels or more, "." for the folder itself.
std::string ShortFileName(const std::string& name, const std::string& base = std::string());
// Size of an existing file in bytes.
int GetFileSize(const std::string& fileName);
// Deletes the file when it exists; quiet swallows a failure.
void DeleteFileChecked(const std::string& fileName, bool quiet = false, TExceptClass cls = &RaiseAs<Exception>);
// Copies source over target. The target is replaced as a whole: the bytes go to a
// temporary file in the target's folder, which is then renamed over the target.
void CopyFileChecked(const std::string& source, const std::string& target, TExceptClass cls = &RaiseAs<Exception>);
// The folder exists afterwards (created with its parents; network folders never are)
// and a file can be created and deleted in it.
void CheckDirAccess(const std::string& folder, TExceptClass cls = &RaiseAs<Exception>);
// Raises "Файл ... не существует" (with shown, or the name) when no such file exists.
void CheckFileExists(const std::string& fileName, const std::string& shown = std::string(),
                     TExceptClass cls = &RaiseAs<Exception>);
// Name of the folder that holds the file (empty name: the application's executable).
std::string GetFileDirName(const std::string& fileName = std::string());
// Copies on a worker thread, polling it every 10 ms. limit is a fraction of a day.
// false with an error text when the copy failed, false with an empty text when the
// limit passed first: the copy is then cancelled and the call returns at once, without
// waiting for a copy blocked inside the system. The target is always whole: the old
// file, or the new one when the copy got to its end all the same. A source that is no
// regular file (a pipe, a device, a folder) is a failed copy, found before anything
// opens it; one that another process holds shut is waited for, within the limit.
[[nodiscard]] bool CopyFileWithTimeout(const std::string& source, const std::string& target, double limit,
                                       std::string& errorText);
class TFileReplacer;
// The same copy into a new temporary beside target (TFileReplacer with tempSuffix, not
// empty), handed back open at its start for the caller to check and then put in place
// (Commit) or drop; null with the error text, or with an empty text at the limit.
// target itself is never touched.
std::unique_ptr<TFileReplacer> CopyToTempWithTimeout(const std::string& source, const std::string& target,
                                                     const std::string& tempSuffix, double limit,
                                                     std::string& errorText);
// What a conditional copy found (CopyToTempIfChanged).
enum class TCopyOutcome {
    Copied,    // the source's bytes are in the temporary
    Current,   // the target has the source's size and last-write time: nothing was read
    Missing,   // no such source, while its folder answers
    TooLarge,  // the source is larger than the caller takes
    Failed,    // the error text says why
    TimedOut,  // the limit passed first
};
struct TConditionalCopy {
    // A source missing while this folder exists is Missing, not a failure (empty: always a failure).
    std::string SourceRoot;
    // A target whose size and last-write time equal the source's is Current (a copy gives
    // the temporary the source's last-write time, so an untouched copy stays current).
    bool SkipWhenCurrent = false;
    // More bytes than this (>= 0) are TooLarge, found from the size before anything is read.
    int64_t SizeLimit = -1;
};
class TCopyFileThread;
// A worker thread that serves the time-limited copies of one caller one after another
// (under Wine a thread costs more than the look at a file's size and time). A copy past
// its limit is told to stop and its worker left to end on its own, as a copy on a thread
// of its own is; the next copy starts a new worker.
class TCopyWorker {
public:
    TCopyWorker();
    ~TCopyWorker();
    TCopyWorker(const TCopyWorker&) = delete;
    TCopyWorker& operator=(const TCopyWorker&) = delete;
    // Runs job within limit; false at the limit.
    bool Run(const std::shared_ptr<TCopyFileThread>& job, double limit);
    // Run in two steps, with other work between them: job handed over (one at a time), then
    // waited for within limit counted from the hand-over.
    void Post(const std::shared_ptr<TCopyFileThread>& job);
    bool Wait(const std::shared_ptr<TCopyFileThread>& job, double limit);
    // The thread made ahead of the first job (under Wine a new thread takes about a
    // millisecond to run, which its maker can spend on other work meanwhile).
    void Start();

private:
    struct TState;
    void Retire(bool join);
    std::shared_ptr<TState> FState;
    std::chrono::steady_clock::time_point FPosted;
};
// CopyToTempWithTimeout that first asks, inside the same limit and on the same worker,
// what condition asks: the temporary only when the outcome is Copied. worker: the thread
// to run it on (null: a thread of its own).
std::unique_ptr<TFileReplacer> CopyToTempIfChanged(const std::string& source, const std::string& target,
                                                   const std::string& tempSuffix, const TConditionalCopy& condition,
                                                   double limit, TCopyOutcome& outcome, std::string& errorText,
                                                   TCopyWorker* worker = nullptr);
class TFolderListing;  // UFolderListing.h
// listing.Read(folder) inside limit on worker (null: a thread of its own); false at the
// limit, else true with Read's answer in error.
bool ListFolderWithTimeout(const std::string& folder, double limit, TFolderListing& listing, DWORD& error,
                           TCopyWorker* worker = nullptr);
// The same in two steps: the listing handed to worker at once, its answer taken later.
class TPendingListing {
public:
    TPendingListing(const std::string& folder, TCopyWorker& worker);
    // Within limit counted from the hand-over; false at the limit.
    bool Take(double limit, TFolderListing& listing, DWORD& error);

private:
    TCopyWorker& FWorker;
    std::shared_ptr<TCopyFileThread> FJob;
};
// The start of the probe files' names that CheckDirAccess creates and deletes (each
// check its own: stem + "." + <unique part> + ".txt").
extern const char kDirAccessProbeStem[];

// True when a file or folder of that name exists.
bool FileOrDirExists(const std::string& name);
// True when a file (not a folder) of that name exists.
bool FileExistsA(const std::string& name);
bool DirectoryExists(const std::string& name);
// Replaces the file with the bytes given: written to a temporary file beside it, then
// renamed over it, so a failure never leaves a half-written file. Raises EOSError.
void WriteFileAtomic(const std::string& fileName, const std::string& bytes);
// Gives the file a protected access list that admits only the current user (for
// secrets such as private keys); raises EOSError when the system refuses.
void RestrictFileToCurrentUser(const std::string& fileName);
// True when the file's access list, read back, is protected and admits the current user
// alone (a file system that keeps no access lists answers false).
bool FileAdmitsOnlyCurrentUser(const std::string& fileName);
// The whole file as bytes; raises EOSError when it cannot be opened or read.
std::string ReadFileBytes(const std::string& fileName);

// A new content for target, written through Stream() into a temporary file in target's
// folder and put in place by Commit in one step (flushed, then renamed over target while
// still open): target is always either the old file or the whole new one. tempSuffix
// names the temporary target + "." + <unique part> + tempSuffix, created new (so a later
// run can find one left by a killed process, and no two processes share one); empty: a
// fresh name of the system's. Without Commit, or when Commit fails, the temporary is
// deleted and target stays as it was. Errors: EOSError "Cannot create file ..." / the
// stream's.
class TFileReplacer {
public:
    explicit TFileReplacer(const std::string& target, const std::string& tempSuffix = std::string());
    ~TFileReplacer();
    TFileReplacer(const TFileReplacer&) = delete;
    TFileReplacer& operator=(const TFileReplacer&) = delete;
    TFileStream& Stream();
    void Commit();
    const std::string& TempName() const { return FTemp; }
    const std::string& Target() const { return FTarget; }

private:
    std::string FTarget;
    std::string FTemp;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};
