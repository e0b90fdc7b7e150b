#include "UFileUtils.h"

#include "UFileKind.h"
#include "UFileLock.h"
#include "UFolderListing.h"

#include "USysUtils.h"

#include "UHandle.h"
#include "UStrUtils.h"
#include "UStream.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char kUnit[] = "UFileUtils.cpp";

}  // namespace

std::string GetAppFileName() {
    std::string path = ModuleFileName(nullptr);
    ORVEL_ASSERT_MSG(!path.empty(), "ParamStr(0) = \"\"", kUnit, 558);
    return path;
}

std::string GetExeFolder() { return AddPathDelimiter(ExtractFilePath(GetAppFileName())); }

std::string GetModuleFileSpec() {
    HMODULE m = ThisModule();
    if (m && m != GetModuleHandleA(nullptr)) {
        const std::string path = ModuleFileName(m);
        return path.substr(0, MAX_PATH);  // a library reads at most 260 characters
    }
    return GetAppFileName();
}

bool ExtInList(const std::string& fileName, const std::vector<std::string>& exts) {
    std::string ext = ExtractFileExt(fileName);
    for (const std::string& e : exts)
        if (SameTextAscii(ext, e)) return true;
    return false;
}

bool FileOrDirExists(const std::string& name) {
    return !name.empty() && GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileExistsA(const std::string& name) {
    if (name.empty()) return false;
    DWORD a = GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& name) {
    if (name.empty()) return false;
    DWORD a = GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const char kDirAccessProbeStem[] = "{96EBF6A5-779D-4858-BB01-3D90F537145B}";

void RaiseWith(TExceptClass cls, const std::string& message) {
    if (cls) cls(message);
    throw Exception(message);  // a raiser that returned still must not let the caller go on
}

namespace {

std::string LastErrorSuffix(DWORD code) {
    return code == ERROR_ACCESS_DENIED ? std::string() : ", ошибка: " + SysErrorMessage(code);
}

// Creates the folder with every missing parent; 0 or the system error.
DWORD ForceDirectories(const std::string& folder) {
    std::string dir = ExcludeTrailingBackslash(folder);
    if (dir.empty() || DirectoryExists(dir)) return 0;
    std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !SameFileName(parent, dir)) {
        DWORD err = ForceDirectories(parent);
        if (err) return err;
    }
    if (!CreateDirectoryA(dir.c_str(), nullptr)) {
        DWORD err = GetLastError();
        if (err != ERROR_ALREADY_EXISTS || !DirectoryExists(dir)) return err;
    }
    return 0;
}

// A new empty file in the folder of target, for a replace by rename.
bool TempFileBeside(const std::string& target, std::string& temp) {
    std::string folder = ExtractFilePath(target);
    if (folder.empty()) folder = ".\\";
    char buf[MAX_PATH + 1];
    if (!GetTempFileNameA(folder.c_str(), "~or", 0, buf)) return false;
    temp = buf;
    return true;
}

// What CopyContent answers for a source that is no regular file: a pipe, a device, a
// folder (an application-defined code: bit 29 set).
constexpr DWORD kErrorNotARegularFile = 0x20000001;
// What CopyContent answers for a source larger than its caller takes.
constexpr DWORD kErrorTooLarge = 0x20000002;

// Copies the bytes, last-write time and plain attributes of source into the open file
// dst; 0, kErrorNotARegularFile, kErrorTooLarge (more than maxBytes >= 0) or the system
// error. A set cancel flag stops it at the next block. A source another process holds
// shut is waited for until then.
DWORD CopyContent(const std::string& source, HANDLE dst, volatile LONG* cancel, int64_t maxBytes = -1) {
    // A link is copied from as before (the open below follows it and checks the file).
    const std::string kind = NotARegularFile(source);
    if (!kind.empty() && kind != kLinkKind) return kErrorNotARegularFile;
    TFileHandle src;
    for (;;) {
        if (cancel && *cancel) return ERROR_REQUEST_ABORTED;
        src.Reset(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (src) break;
        const DWORD err = GetLastError();
        // A distributive being replaced on the shared folder is shut for a moment.
        if (err != ERROR_SHARING_VIOLATION || !cancel) return err;
        Sleep(20);
    }
    if (!IsRegularFileHandle(src.Get())) return kErrorNotARegularFile;
    DWORD err = 0;
    std::vector<char> buf(256 * 1024);
    int64_t total = 0;
    for (;;) {
        if (cancel && *cancel) {
            err = ERROR_REQUEST_ABORTED;
            break;
        }
        DWORD got = 0, put = 0;
        if (!ReadFile(src.Get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
            err = GetLastError();
            break;
        }
        if (got == 0) break;
        total += got;
        if (maxBytes >= 0 && total > maxBytes) {
            err = kErrorTooLarge;
            break;
        }
        if (!WriteFile(dst, buf.data(), got, &put, nullptr) || put != got) {
            err = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
    }
    FILETIME written;
    if (!err && GetFileTime(src.Get(), nullptr, nullptr, &written)) SetFileTime(dst, nullptr, nullptr, &written);
    return err;
}

// The last step of a replace through a temporary file: with no error so far, the
// temporary (written, flushed and closed) is renamed over target in one step; on any
// error it is deleted. 0 or the system error.
DWORD MoveTempOver(const std::string& temp, const std::string& target, DWORD err) {
    if (!err && !MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err) {
        SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(temp.c_str());
    }
    return err;
}

// Replaces target by a temporary file beside it that fill writes (0 or the system
// error); attrs are then given to it. 0 or the system error. The target is never left
// half-written: it is replaced by a rename, and a failed temporary file goes.
template <class Fill>
DWORD ReplaceThroughTemp(const std::string& target, Fill fill, DWORD attrs) {
    std::string temp;
    if (!TempFileBeside(target, temp)) return GetLastError();
    DWORD err = 0;
    {
        TFileHandle dst(
            CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!dst) {
            err = GetLastError();
        } else {
            err = fill(dst.Get());
            if (!err && !FlushFileBuffers(dst.Get())) err = GetLastError();
        }
    }
    if (!err && attrs) SetFileAttributesA(temp.c_str(), attrs);
    return MoveTempOver(temp, target, err);
}

// Copies source over target, with its plain attributes; 0 or the system error.
DWORD CopyReplacing(const std::string& source, const std::string& target, volatile LONG* cancel) {
    DWORD attrs = GetFileAttributesA(source.c_str());
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    attrs = attrs == INVALID_FILE_ATTRIBUTES ? 0 : attrs & kept;
    return ReplaceThroughTemp(
        target, [&](HANDLE dst) { return CopyContent(source, dst, cancel); }, attrs);
}

}  // namespace

std::string ExpandFileNameEx(const std::string& name, const std::string& base) {
    return TExpandBase(base).Expand(name);
}

TExpandBase::TExpandBase(const std::string& base) {
    const std::string given = AddPathDelimiter(ExtractFilePath(base));
    if (given.empty() || !DirectoryExists(given))
        throw Exception(Format("ExpandFileNameEx: directory %s not exists", given.c_str()));
    FFolder = AddPathDelimiter(ExpandFileName(given));
    FDrive = ExtractFileDrive(FFolder);
}

std::string TExpandBase::Expand(const std::string& name) const {
    const std::string& folder = FFolder;
    const std::string& drive = FDrive;
    if (!ExtractFileDrive(name).empty()) {
        // "X:name" is relative to the base folder when X is the base folder's drive.
        bool driveRelative = name.size() == 2 || !IsPathSeparator(name[2]);
        if (name[1] == ':' && driveRelative && SameTextAscii(name.substr(0, 2), drive))
            return ExpandFileName(folder + name.substr(2));
        return ExpandFileName(name);
    }
    if (!name.empty() && IsPathSeparator(name[0])) return ExpandFileName(drive + name);  // root of the base's drive
    return ExpandFileName(folder + name);
}

std::string ShortFileName(const std::string& name, const std::string& base) {
    std::string baseFolder;
    if (base.empty()) {
        char buf[MAX_PATH + 1];
        DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
        baseFolder = AddPathDelimiter(std::string(buf, n));
    } else {
        baseFolder = ExtractFilePath(base);
    }
    baseFolder = ExpandFileName(baseFolder.empty() ? std::string(".\\") : baseFolder);
    const std::string full = ExpandFileName(name);
    std::string result;
    if (!RelativePathFrom(baseFolder, full, result)) return full;
    if (result.find("..\\..\\..") != std::string::npos) return full;
    return result.empty() ? std::string(".") : result;
}

int GetFileSize(const std::string& fileName) {
    // Opening an existing file only: a missing one is an open error, not a new empty file.
    TFileHandle h(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        DWORD err = GetLastError();
        throw Exception(
            Format("GetFileSize: ошибка открытия файла \"%s\": %s", fileName.c_str(), SysErrorMessage(err).c_str()));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.Get(), &size)) {
        DWORD err = GetLastError();
        throw Exception(
            Format("GetFileSize: ошибка открытия файла \"%s\": %s", fileName.c_str(), SysErrorMessage(err).c_str()));
    }
    // Registry and distributive formats hold 32-bit sizes.
    if (size.QuadPart > 0x7FFFFFFFLL) throw Exception(Format("GetFileSize: файл \"%s\" больше 2 ГБ", fileName.c_str()));
    return static_cast<int>(size.QuadPart);
}

void DeleteFileChecked(const std::string& fileName, bool quiet, TExceptClass cls) {
    if (!FileExistsA(fileName)) return;
    if (DeleteFileA(fileName.c_str()) || quiet) return;
    DWORD err = GetLastError();
    RaiseWith(cls,
              Format("Не удалось удалить файл \"%s\", ошибка: %s", fileName.c_str(), SysErrorMessage(err).c_str()));
}

namespace {

// The contract texts of this unit's assertions, for the paths that report instead of raise.
std::string AssertionText(int line) { return Format("Assertion failure (%s, line %d)", kUnit, line); }

std::string CopyErrorText(const std::string& source, const std::string& target, DWORD err) {
    if (err == kErrorNotARegularFile)
        return Format("Не удалось скопировать файл \"%s\" в \"%s\": это не файл, а канал, устройство или папка",
                      source.c_str(), target.c_str());
    if (err == kErrorTooLarge)
        return Format("Файл \"%s\" не скопирован в \"%s\": он больше допустимого размера", source.c_str(),
                      target.c_str());
    return Format("Не удалось скопировать файл \"%s\" в \"%s\", ошибка: %s", source.c_str(), target.c_str(),
                  SysErrorMessage(err).c_str());
}

// The copy of CopyFileChecked: "" or the message. Raises nothing, so that a worker
// thread whose caller has gone can run it while the process ends.
std::string CopyProblem(const std::string& source, const std::string& target, volatile LONG* cancel, bool& asserted) {
    asserted = false;
    DWORD err = CopyReplacing(source, target, cancel);
    if (err) return CopyErrorText(source, target, err);
    asserted = !FileExistsA(target);
    return asserted ? AssertionText(__LINE__) : std::string();
}

// The checks of CheckDirAccess: "" or the message; raises nothing either.
std::string DirAccessProblem(const std::string& folderName, bool& asserted) {
    asserted = true;
    if (folderName.empty()) return AssertionText(__LINE__);
    const std::string folder = AddPathDelimiter(folderName);
    asserted = false;
    if (!DirectoryExists(folder)) {
        // Network folders (\\server\share\...) are never created. A doubled "\" inside a
        // local path (the application-data macro gives one) is no network path.
        if (folder.size() >= 2 && IsPathSeparator(folder[0]) && IsPathSeparator(folder[1]))
            return Format("Папка \"%s\" недоступна или не существует", folder.c_str());
        DWORD err = ForceDirectories(folder);
        if (err) return Format("Нет прав, чтобы создать папку \"%s\"", folder.c_str()) + LastErrorSuffix(err);
    }
    asserted = true;
    if (!DirectoryExists(folder)) return AssertionText(__LINE__);
    asserted = false;

    // A probe of its own for each check: checks of one folder by several processes at
    // once never meet at one name, and a link planted at the name is never opened. It goes
    // with its handle, so a process killed between creating and deleting it leaves nothing.
    std::string probe;
    TFileHandle h = CreateUniqueFile(folder + kDirAccessProbeStem, ".txt", probe, FILE_FLAG_DELETE_ON_CLOSE);
    if (!h) {
        DWORD err = GetLastError();
        return Format(
                   "Нет прав на запись в папку \"%s\"\r\nОбратитесь к системному администратору "
                   "(\"компьютерщику\")",
                   folder.c_str()) +
               LastErrorSuffix(err);
    }
    if (DWORD err = DeleteOpenFile(h.Get())) {
        h.Reset();
        return Format(
                   "Нет прав на удаление файлов из папки \"%s\"\r\nОбратитесь к системному администратору "
                   "(\"компьютерщику\")",
                   folder.c_str()) +
               LastErrorSuffix(err);
    }
    asserted = true;
    return DirectoryExists(folder) ? std::string() : AssertionText(__LINE__);
}

}  // namespace

void CopyFileChecked(const std::string& source, const std::string& target, TExceptClass cls) {
    bool asserted = false;
    std::string problem = CopyProblem(source, target, nullptr, asserted);
    if (problem.empty()) return;
    if (asserted) throw EAssertionFailed(problem);
    RaiseWith(cls, problem);
}

void CheckDirAccess(const std::string& folderName, TExceptClass cls) {
    bool asserted = false;
    std::string problem = DirAccessProblem(folderName, asserted);
    if (problem.empty()) return;
    if (asserted) throw EAssertionFailed(problem);
    RaiseWith(cls, problem);
}

void CheckFileExists(const std::string& fileName, const std::string& shown, TExceptClass cls) {
    if (!FileExistsA(fileName))
        RaiseWith(cls, Format("Файл \"%s\" не существует", (shown.empty() ? fileName : shown).c_str()));
}

std::string GetFileDirName(const std::string& fileName) {
    std::string name = fileName.empty() ? GetAppFileName() : fileName;
    std::string folder = ExcludeTrailingBackslash(ExtractFileDir(name));
    int p = LastPos("\\", folder);
    return p > 0 ? folder.substr(static_cast<size_t>(p)) : folder;
}

// ---- Copy with a time limit

// The copy worker (named in the header: TCopyWorker runs it). Shared between the caller and its thread, so that a worker whose
// caller gave up at the time limit can still end safely on its own.
class TCopyFileThread {
public:
    std::string SrcFileName;
    std::string DstFileName;
    std::string ErrorText;
    // With ToTemp the copy goes into a new temporary beside DstFileName, handed over in
    // Temp; a worker whose caller gave up deletes it as it ends.
    bool ToTemp = false;
    std::string TempSuffix;
    std::unique_ptr<TFileReplacer> Temp;
    // The conditional copy's question and answer (only with ToTemp).
    TConditionalCopy Condition;
    TCopyOutcome Outcome = TCopyOutcome::Copied;
    // Set: the job is the listing of the folder SrcFileName, with Read's answer in ListError.
    std::unique_ptr<TFolderListing> Listing;
    DWORD ListError = 0;

    void Start(const std::shared_ptr<TCopyFileThread>& self) {
        FThread = std::thread([self] { self->Execute(); });
    }
    // The copy on the calling thread (a worker of TCopyWorker's).
    void RunHere() { Execute(); }
    // The done signal: set by the worker as its last action, after ErrorText.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits at most ms for the done signal (a poll that ends as soon as the worker does).
    bool WaitFinished(DWORD ms) const {
        if (Finished()) return true;
        if (FDone)
            WaitForSingleObject(FDone.Get(), ms);
        else
            Sleep(ms);
        return Finished();
    }
    // Cancels the copy at its next block; the target stays whole either way.
    void Terminate() { InterlockedExchange(&FCancel, TRUE); }
    void WaitFor() {
        if (FThread.joinable()) FThread.join();
    }
    void Abandon() {
        if (FThread.joinable()) FThread.detach();
    }

private:
    // Reports through ErrorText only: nothing may be thrown on a thread that can still be
    // running while the process ends.
    void Execute() {
        bool asserted = false;
        std::string problem;
        if (Listing) {
            ListError = Listing->Read(SrcFileName, &FCancel);
        } else if (ToTemp) {
            problem = CopyToTemp();
        } else {
            problem = DirAccessProblem(ExtractFilePath(DstFileName), asserted);
            if (problem.empty()) problem = CopyProblem(SrcFileName, DstFileName, &FCancel, asserted);
        }
        ErrorText = problem;
        FFinished.store(true, std::memory_order_release);
        if (FDone) SetEvent(FDone.Get());
    }

    std::string CopyToTemp() {
        if (!NotARegularFile(SrcFileName).empty())
            return CopyErrorText(SrcFileName, DstFileName, kErrorNotARegularFile);
        // Only the names' records are read so far: a source found missing, current or too
        // large costs no byte of its content.
        WIN32_FILE_ATTRIBUTE_DATA src, dst;
        if (!GetFileAttributesExA(SrcFileName.c_str(), GetFileExInfoStandard, &src)) {
            const DWORD err = GetLastError();
            if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && !Condition.SourceRoot.empty() &&
                DirectoryExists(Condition.SourceRoot)) {
                Outcome = TCopyOutcome::Missing;
                return std::string();
            }
        } else {
            const int64_t size = (static_cast<int64_t>(src.nFileSizeHigh) << 32) | src.nFileSizeLow;
            if (Condition.SizeLimit >= 0 && size > Condition.SizeLimit) {
                Outcome = TCopyOutcome::TooLarge;
                return std::string();
            }
            if (Condition.SkipWhenCurrent && GetFileAttributesExA(DstFileName.c_str(), GetFileExInfoStandard, &dst) &&
                !(dst.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && src.nFileSizeHigh == dst.nFileSizeHigh &&
                src.nFileSizeLow == dst.nFileSizeLow &&
                CompareFileTime(&src.ftLastWriteTime, &dst.ftLastWriteTime) == 0) {
                Outcome = TCopyOutcome::Current;
                return std::string();
            }
        }
        // The target's folder is made (and proved writable) only for a copy that is made.
        bool asserted = false;
        const std::string folder = DirAccessProblem(ExtractFilePath(DstFileName), asserted);
        if (!folder.empty()) return folder;
        try {
            Temp = std::make_unique<TFileReplacer>(DstFileName, TempSuffix);
        } catch (const std::exception& e) {
            return e.what();
        }
        DWORD err = CopyContent(SrcFileName, Temp->Stream().Handle(), &FCancel, Condition.SizeLimit);
        if (!err) return std::string();
        Temp.reset();
        if (err == kErrorTooLarge) {
            Outcome = TCopyOutcome::TooLarge;
            return std::string();
        }
        // Gone between the look and the open: missing all the same.
        if ((err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) && !Condition.SourceRoot.empty() &&
            DirectoryExists(Condition.SourceRoot)) {
            Outcome = TCopyOutcome::Missing;
            return std::string();
        }
        return CopyErrorText(SrcFileName, DstFileName, err);
    }

    std::thread FThread;
    std::atomic<bool> FFinished{false};
    TEventHandle FDone{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    volatile LONG FCancel = FALSE;
};

namespace {

// Runs the worker until it is done or the limit (a fraction of a day) passes; false at the
// limit, when the worker has been told to stop and is left to end on its own.
bool RunCopyThread(const std::shared_ptr<TCopyFileThread>& thread, double limit) {
    // A monotonic clock: a change of the wall clock must not stretch or cut the limit.
    const auto limitTime = std::chrono::duration<double, std::milli>(limit * 86400000.0);
    const auto start = std::chrono::steady_clock::now();
    thread->Start(thread);
    for (;;) {
        if (thread->Finished()) break;
        // 10 ms, or less when the worker is done meanwhile; the limit is looked at first.
        static_cast<void>(thread->WaitFinished(10));
        if (std::chrono::steady_clock::now() - start >= limitTime) {
            // The copy may be blocked inside the system (a hung network share): cancel it
            // and let the worker end on its own instead of waiting for it.
            thread->Terminate();
            thread->Abandon();
            return false;
        }
    }
    thread->WaitFor();
    return true;
}

}  // namespace

// The worker's side: copies handed over one at a time, until told to stop.
struct TCopyWorker::TState {
    std::mutex Mutex;
    std::condition_variable Ready;
    std::shared_ptr<TCopyFileThread> Job;
    bool Stop = false;
    std::thread Thread;

    void Loop() {
        for (;;) {
            std::shared_ptr<TCopyFileThread> job;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                Ready.wait(lock, [&] { return Stop || Job; });
                if (Stop) return;
                job = std::move(Job);
            }
            job->RunHere();
        }
    }
};

TCopyWorker::TCopyWorker() = default;

TCopyWorker::~TCopyWorker() { Retire(true); }

void TCopyWorker::Retire(bool join) {
    if (!FState) return;
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        FState->Stop = true;
    }
    FState->Ready.notify_one();
    if (join)
        FState->Thread.join();
    else
        FState->Thread.detach();
    FState.reset();
}

void TCopyWorker::Start() {
    if (FState) return;
    FState = std::make_shared<TState>();
    std::shared_ptr<TState> state = FState;
    FState->Thread = std::thread([state] { state->Loop(); });
}

void TCopyWorker::Post(const std::shared_ptr<TCopyFileThread>& job) {
    FPosted = std::chrono::steady_clock::now();
    Start();
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        FState->Job = job;
    }
    FState->Ready.notify_one();
}

bool TCopyWorker::Wait(const std::shared_ptr<TCopyFileThread>& job, double limit) {
    const auto limitTime = std::chrono::duration<double, std::milli>(limit * 86400000.0);
    for (;;) {
        if (job->Finished()) return true;
        static_cast<void>(job->WaitFinished(10));
        if (std::chrono::steady_clock::now() - FPosted >= limitTime) {
            // As with a thread of its own: told to stop and left to end on its own; the
            // next copy gets a new worker.
            job->Terminate();
            Retire(false);
            return false;
        }
    }
}

bool TCopyWorker::Run(const std::shared_ptr<TCopyFileThread>& job, double limit) {
    Post(job);
    return Wait(job, limit);
}

bool CopyFileWithTimeout(const std::string& source, const std::string& target, double limit, std::string& errorText) {
    errorText.clear();
    auto thread = std::make_shared<TCopyFileThread>();
    thread->SrcFileName = source;
    thread->DstFileName = target;
    if (!RunCopyThread(thread, limit)) return false;
    errorText = thread->ErrorText;
    return errorText.empty();
}

std::unique_ptr<TFileReplacer> CopyToTempWithTimeout(const std::string& source, const std::string& target,
                                                     const std::string& tempSuffix, double limit,
                                                     std::string& errorText) {
    errorText.clear();
    auto thread = std::make_shared<TCopyFileThread>();
    thread->SrcFileName = source;
    thread->DstFileName = target;
    thread->ToTemp = true;
    thread->TempSuffix = tempSuffix;
    if (!RunCopyThread(thread, limit)) return nullptr;
    errorText = thread->ErrorText;
    if (!errorText.empty()) return nullptr;
    thread->Temp->Stream().SetPosition(0);
    return std::move(thread->Temp);
}

std::unique_ptr<TFileReplacer> CopyToTempIfChanged(const std::string& source, const std::string& target,
                                                   const std::string& tempSuffix, const TConditionalCopy& condition,
                                                   double limit, TCopyOutcome& outcome, std::string& errorText,
                                                   TCopyWorker* worker) {
    errorText.clear();
    outcome = TCopyOutcome::TimedOut;
    auto thread = std::make_shared<TCopyFileThread>();
    thread->SrcFileName = source;
    thread->DstFileName = target;
    thread->ToTemp = true;
    thread->TempSuffix = tempSuffix;
    thread->Condition = condition;
    if (!(worker ? worker->Run(thread, limit) : RunCopyThread(thread, limit))) return nullptr;
    errorText = thread->ErrorText;
    outcome = !errorText.empty() ? TCopyOutcome::Failed : thread->Outcome;
    if (outcome != TCopyOutcome::Copied) return nullptr;
    thread->Temp->Stream().SetPosition(0);
    return std::move(thread->Temp);
}

namespace {

std::shared_ptr<TCopyFileThread> ListingJob(const std::string& folder) {
    auto thread = std::make_shared<TCopyFileThread>();
    thread->SrcFileName = folder;
    thread->Listing = std::make_unique<TFolderListing>();
    return thread;
}

void TakeListing(TCopyFileThread& job, TFolderListing& listing, DWORD& error) {
    error = job.ListError;
    listing = std::move(*job.Listing);
}

}  // namespace

bool ListFolderWithTimeout(const std::string& folder, double limit, TFolderListing& listing, DWORD& error,
                           TCopyWorker* worker) {
    auto thread = ListingJob(folder);
    if (!(worker ? worker->Run(thread, limit) : RunCopyThread(thread, limit))) return false;
    TakeListing(*thread, listing, error);
    return true;
}

TPendingListing::TPendingListing(const std::string& folder, TCopyWorker& worker)
    : FWorker(worker), FJob(ListingJob(folder)) {
    FWorker.Post(FJob);
}

bool TPendingListing::Take(double limit, TFolderListing& listing, DWORD& error) {
    if (!FWorker.Wait(FJob, limit)) return false;
    TakeListing(*FJob, listing, error);
    return true;
}

// ---- Whole-file text

std::string ReadFileBytes(const std::string& fileName) {
    TFileHandle h(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        DWORD err = GetLastError();
        throw EOSError(Format("Cannot open file \"%s\". %s", fileName.c_str(), SysErrorMessage(err).c_str()), err);
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.Get(), buf, sizeof buf, &n, nullptr)) {
            DWORD err = GetLastError();
            throw EOSError(Format("Cannot read file \"%s\". %s", fileName.c_str(), SysErrorMessage(err).c_str()), err);
        }
        if (n == 0) break;
        bytes.append(buf, n);
    }
    return bytes;
}

void WriteFileAtomic(const std::string& fileName, const std::string& bytes) {
    DWORD err = ReplaceThroughTemp(
        fileName,
        [&](HANDLE h) -> DWORD {
            DWORD written = 0;
            if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return GetLastError();
            return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
        },
        0);
    if (err)
        throw EOSError(Format("Cannot create file \"%s\". %s", fileName.c_str(), SysErrorMessage(err).c_str()), err);
}

namespace {
// The TOKEN_USER record of the current process's user.
std::vector<char> CurrentUserRecord() {
    TKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) RaiseLastOSError();
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<char> user(size ? size : 1);
    if (!GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size)) RaiseLastOSError();
    return user;
}
}  // namespace

void RestrictFileToCurrentUser(const std::string& fileName) {
    std::vector<char> user = CurrentUserRecord();
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    EXPLICIT_ACCESSA access;
    ZeroMemory(&access, sizeof access);
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPSTR>(sid);
    PACL acl = nullptr;
    DWORD err = SetEntriesInAclA(1, &access, nullptr, &acl);
    if (err != ERROR_SUCCESS) RaiseOSError(err);
    TLocalMem aclOwner(acl);
    // Protected: nothing inherited from the folder widens it.
    err = SetNamedSecurityInfoA(const_cast<char*>(fileName.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                nullptr);
    if (err != ERROR_SUCCESS)
        throw EOSError(Format("Cannot restrict access to \"%s\". %s", fileName.c_str(), SysErrorMessage(err).c_str()),
                       err);
}

// ---- Replacing a file in one step from a stream

TFileReplacer::TFileReplacer(const std::string& target, const std::string& tempSuffix) : FTarget(target) {
    TFileHandle h;
    if (tempSuffix.empty()) {
        if (TempFileBeside(target, FTemp))
            h.Reset(CreateFileA(FTemp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else {
        h = CreateUniqueFile(target, tempSuffix, FTemp);
    }
    if (!h) {
        const DWORD err = GetLastError();
        if (tempSuffix.empty() && !FTemp.empty()) DeleteFileA(FTemp.c_str());
        throw EOSError(Format("Cannot create file \"%s\". %s", (FTemp.empty() ? target : FTemp).c_str(),
                              SysErrorMessage(err).c_str()),
                       err);
    }
    FStream = std::make_unique<TFileStream>(FTemp, std::move(h));
}

TFileReplacer::~TFileReplacer() {
    // Through the handle: the name may meanwhile stand for something else.
    // A temporary that will not go is left for the sweep of stale temporaries.
    if (FStream) static_cast<void>(DeleteOpenFile(FStream->Handle()));
}

TFileStream& TFileReplacer::Stream() {
    if (!FStream) throw EStreamError(Format("Cannot write file \"%s\": it is already put in place", FTemp.c_str()));
    return *FStream;
}

void TFileReplacer::Commit() {
    Stream();  // raises after an earlier Commit
    DWORD err = FlushFileBuffers(FStream->Handle()) ? 0 : GetLastError();
    // Renamed while still open: a clean-up of stale temporaries in another process can
    // never take it away between the last write and the rename.
    if (!err) err = RenameOpenFile(FStream->Handle(), FTarget);
    // The error reported is the one that stopped the commit; a temporary that will not go
    // is left for the sweep of stale temporaries.
    if (err) static_cast<void>(DeleteOpenFile(FStream->Handle()));
    FStream.reset();  // the temporary is gone either way
    if (err)
        throw EOSError(Format("Cannot create file \"%s\". %s", FTarget.c_str(), SysErrorMessage(err).c_str()), err);
}

bool FileAdmitsOnlyCurrentUser(const std::string& fileName) {
    std::vector<char> user = CurrentUserRecord();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(fileName.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    TLocalMem sdOwner(sd);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED) || !dacl ||
        dacl->AceCount != 1)
        return false;
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, 0, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
        return false;
    return EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &ace->SidStart) != FALSE;
}
