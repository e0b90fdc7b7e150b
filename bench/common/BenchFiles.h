// Files of the benchmarks: a folder of their own under the system's temporary folder,
// whole files written at once, and a folder removed with everything in it.
#pragma once

#include "TestSupport.h"
#include "UHandle.h"
#include "USysUtils.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

// A new folder "<temp><name>-<process id>\" (with trailing "\").
inline std::string BenchTempFolder(const char* name) {
    char tmp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH, tmp);
    std::string dir = Format("%s%s-%lu\\", tmp, name, GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

inline void BenchWrite(const std::string& path, const std::string& bytes) {
    TFileHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

// Removes the folder dir (with trailing "\") with everything in it.
inline void BenchRemoveTree(const std::string& dir) { testsupport::TempDir::RemoveTree(dir); }

// A new folder under the system's temporary folder, removed with everything in it when
// the object goes: also when the benchmark fails on the way (see BenchMain).
using TBenchFolder = testsupport::TempDir;

// Runs the benchmark's body: an exception is printed and makes the exit code 1, after
// the body's folders and files went away with their owners (an exception let out of
// main ends the process without unwinding).
template <class F>
int BenchMain(F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
    } catch (...) {
        std::printf("failed: an unknown exception\n");
    }
    return 1;
}
