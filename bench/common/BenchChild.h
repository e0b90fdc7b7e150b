// A benchmark that measures in a copy of itself: the parent makes an application folder
// and runs the copy there with "--child"; the child prints one line of figures.
#pragma once

#include "BenchFiles.h"
#include "DistFixture.h"
#include "UFileUtils.h"
#include "UHandle.h"

#include <objbase.h>
#include <windows.h>

#include <string>

// Runs the copy exe with "--child" and switches in its folder; its output line, passed
// through the file out ("" when it did not start).
inline std::string RunBenchChild(const std::string& exe, const std::string& switches, const std::string& out) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    TFileHandle file(CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    if (!distfixture::RunAndWait("\"" + exe + "\" --child " + switches, ExtractFilePath(exe), file.Get())) return "";
    file.Reset();
    return ReadFileBytes(out);
}

// main of such a benchmark: the child's part with "--child", else the parent's (BenchMain).
template <class C, class P>
int BenchChildOrParent(int argc, char** argv, C&& child, P&& parent) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int rc = argc > 1 && std::string(argv[1]) == "--child" ? child() : BenchMain(parent);
    CoUninitialize();
    return rc;
}
