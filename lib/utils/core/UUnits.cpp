#include "UUnits.h"

#include "UHandle.h"
#include "USysUtils.h"

#include <windows.h>

#include <atomic>
#include <string>

const char kUnitJournalVariable[] = "ORVEL_UNIT_JOURNAL";

namespace {
const TUnitList* gLists = nullptr;
int gListCount = 0;
int gStarted = 0;  // units started, counted over the joined lists
// A normal shut-down leaves gLists set, so a later InitializeUnits returns at once; only a failed
// start clears both for another try.
bool gDone = false;

const TUnitList* gModuleLists = nullptr;
int gModuleListCount = 0;
std::atomic<bool> gModuleStarted{false};
std::atomic<DWORD> gStartingThread{0};
SRWLOCK gStartLock = SRWLOCK_INIT;

// With lists of 3 and 2 units, index 4 becomes 1 in the second list. The index must be below the
// total, as nothing else ends the loop.
const TUnitEntry& EntryAt(int index) {
    for (int l = 0;; ++l) {
        if (index < gLists[l].Count) return gLists[l].Units[index];
        index -= gLists[l].Count;
    }
}

// Kernel calls only: a unit stops inside the loader's call of the entry point.
void Journal(const char* event, const char* unit) {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(kUnitJournalVariable, path, sizeof path);
    // 0 means unset or empty; a result of the buffer's size or more means the path did not fit.
    if (n == 0 || n >= sizeof path) return;
    TFileHandle file(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    char module[MAX_PATH];
    const DWORD m = GetModuleFileNameA(ThisModule(), module, sizeof module);
    std::string name(module, m);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::string line = name + " " + event + " " + unit + "\r\n";
    DWORD done = 0;
    WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
}

}  // namespace

void InitializeUnits(const TUnitList* lists, int count) {
    if (gLists) return;
    gLists = lists;
    gListCount = count;
    gStarted = 0;
    int total = 0;
    for (int l = 0; l < count; ++l) total += lists[l].Count;
    try {
        for (; gStarted < total; ++gStarted) {
            const TUnitEntry& unit = EntryAt(gStarted);
            Journal("start", unit.Name);
            if (unit.Initialize) unit.Initialize();
        }
    } catch (...) {
        // gStarted still names the unit that raised, so that unit's Finalize is not called: a
        // failure at index 2 stops 1, then 0.
        FinalizeUnits();
        gLists = nullptr;
        gDone = false;
        throw;
    }
}

void FinalizeUnits() {
    if (!gLists || gDone) return;
    gDone = true;
    for (int i = gStarted - 1; i >= 0; --i) {
        const TUnitEntry& unit = EntryAt(i);
        Journal("stop", unit.Name);
        if (unit.Finalize) {
            try {
                unit.Finalize();
            } catch (...) {}
        }
    }
}

bool UnitsInitialized() { return gLists != nullptr && !gDone; }

void SetModuleUnits(const TUnitList* lists, int count) {
    gModuleLists = lists;
    gModuleListCount = count;
}

void StartModuleUnits() {
    if (gModuleStarted.load(std::memory_order_acquire) || !gModuleLists) return;
    // A unit's start-up that calls back into the module finds it starting: no second start.
    const DWORD self = GetCurrentThreadId();
    // The lock is not recursive; waiting for it here would block this thread on itself.
    if (gStartingThread.load() == self) return;
    TSRWLockGuard guard(gStartLock, TSRWLockGuard::Exclusive);
    // Another thread may have finished the start while this one waited.
    if (gModuleStarted.load(std::memory_order_relaxed)) return;
    gStartingThread.store(self);
    try {
        InitializeUnits(gModuleLists, gModuleListCount);
    } catch (...) {
        gStartingThread.store(0);
        throw;
    }
    gStartingThread.store(0);
    gModuleStarted.store(true, std::memory_order_release);
}
