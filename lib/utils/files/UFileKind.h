// What stands at a name that someone else may have put there: a regular file, or a pipe,
// a device, a folder or a link. A name we read but do not own (a side file, a key file,
// a distributive, a lock left by another process) is opened only as a regular file, and
// what it is instead is known before anything reads from it: reading a pipe waits as long
// as its writer lives, and a client's open of a named pipe takes one of its instances.
#pragma once

#include "UHandle.h"
#include "USysCore.h"

#include <windows.h>

#include <string>

// True when the name's last component names a device of the system rather than a file
// (NUL, CON, PRN, AUX, COM0..9, LPT0..9, CONIN$, CONOUT$, also with an extension or
// trailing blanks and dots), or the name lies in the device namespace "\\.\".
bool IsDeviceName(const std::string& name);

// True when the open handle is a regular file on a disk: not a pipe, a device, a folder
// or a link opened as itself.
[[nodiscard]] bool IsRegularFileHandle(HANDLE file);

// The open file's own path as the system resolves it, "" when it cannot tell.
std::string FinalPathOfHandle(HANDLE file);

// True when the open handle is the plain file at name itself: no reparse point, no
// folder, and the system resolves it to that very name (a link the system followed on
// opening resolves to its target instead).
bool IsFileAtName(HANDLE file, const std::string& name);

// What stands at name when it is no regular file: "a folder", "a pipe", "a device" or
// "a link"; "" for a regular file or for nothing at all. Nothing is read, and a pipe's
// writer is not waited for.
std::string NotARegularFile(const std::string& name);

// A name that is no regular file; the message is "<name> is a pipe, not a file".
class ENotAFile : public Exception {
public:
    ENotAFile(const std::string& name, const std::string& kind);
    const std::string& Kind() const { return FKind; }

private:
    std::string FKind;
};

// What NotARegularFile says of a link.
constexpr char kLinkKind[] = "a link";

// name opened for reading (GENERIC_READ, the sharing given) as the regular file it must
// be: ENotAFile for a pipe, a device, a folder or (unless followLink) a link, found on the
// one handle before anything is read (a name kept for pipes or devices is never opened);
// a link that is followed must lead to a regular file. An invalid handle (GetLastError)
// when the open fails, e.g. nothing is there.
TFileHandle OpenRegularFileForRead(const std::string& name, DWORD share, bool followLink = false);
