// What the verbs of distpack.exe share: the command line of one verb, output, keys, the
// packer, and the application folder's bootstrap. Each verb lives in a file of its own
// (UVerb<Name>.cpp) and adds itself to the command line through one Add... function.
#pragma once

#include "PackerLib_TLB_Prepared.h"
#include "UDigSign.h"
#include "UFileUtils.h"
#include "UStream.h"
#include "UFileVer.h"
#include "UXmlTags.h"
#include "MSXML2_TLB_PREPARED.h"
#include "UStrUtils.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

class TDistPacker;

namespace distpack {

const int kExitOk = 0, kExitInvalid = 1, kExitError = 2;

// A command line that does not fit the commands.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// One verb: its subcommand, its positional arguments and options, and what runs it.
// Unknown options and a wrong number of arguments are found by CheckLine with the
// tool's own messages.
class TVerb {
public:
    TVerb(CLI::App& root, const char* name, const char* synopsis, const char* text);
    TVerb(const TVerb&) = delete;
    TVerb& operator=(const TVerb&) = delete;

    const std::string& Name() const { return FName; }
    // The synopsis and its explanation, as "distpack help" lists them.
    std::string Usage() const;
    // The verb's own usage, for "distpack VERB --help".
    std::string Help() const;
    CLI::App& App() { return *FApp; }

    // A required positional argument; Rest takes what follows them.
    TVerb& Positional(const char* name, const char* what);
    TVerb& Rest(const char* name, const char* what);
    TVerb& Option(const char* name, const char* value, const char* what);
    TVerb& Flag(const char* name, const char* what);

    const std::string& Arg(size_t i) const { return FValues[i]; }
    const std::vector<std::string>& RestArgs() const { return FRest; }
    bool Has(const char* name) const;
    // Whether the verb has the option at all.
    bool Knows(const char* name) const { return FApp->get_option_no_throw(name) != nullptr; }
    // The value of an option; empty when it was not given.
    std::string Value(const char* name) const;

    // Raises EUsage for an unknown option or a wrong number of arguments.
    void CheckLine() const;

    std::function<int()> Run;

private:
    std::string FName, FSynopsis, FText;
    CLI::App* FApp;
    std::deque<std::string> FValues;
    std::vector<std::string> FRest;
    bool FHasRest = false;
    std::vector<const CLI::Option*> FPositionalOptions;
};

using TVerbs = std::vector<std::unique_ptr<TVerb>>;

// Each verb's file adds its verb.
void AddKeyGen(CLI::App& root, TVerbs& verbs);
void AddPack(CLI::App& root, TVerbs& verbs);
void AddVerify(CLI::App& root, TVerbs& verbs);
void AddCheck(CLI::App& root, TVerbs& verbs);
void AddEmbedKey(CLI::App& root, TVerbs& verbs);
void AddExtractKey(CLI::App& root, TVerbs& verbs);
void AddManifest(CLI::App& root, TVerbs& verbs);
void AddLint(CLI::App& root, TVerbs& verbs);

// The run of one command line (argv[0] the program): the exit code; raises EUsage for a
// command line that fits no verb and the verbs' errors.
int RunCommandLine(int argc, char** argv);

void Out(const std::string& line);
void Err(const std::string& line);

std::string FullName(const std::string& name);
// The full name of a file that must exist; what names it in the messages ("File",
// "Distributive file"). A folder, a pipe or a device of that name is said to be one.
std::string ExistingFile(const std::string& name, const char* what = "File");
// "a folder", "a pipe" or "a device" for a name that is one; "" for a regular file or
// nothing at all.
std::string NotAFile(const std::string& full);

// A private exponent of a 512-bit key is as long as the modulus; a public one is short
// (65537). Telling them apart keeps a private key out of loader.exe and a public key
// away from signing.
bool IsPrivateKey(const digsign::TRSAKeyValue& key);
// The key record of a record file, or of the "PublicKey" resource of a program.
std::string ReadKeyRecord(const std::string& name);
void LoadKey(TDigSignKey& key, const std::string& record, const std::string& name);

ComRef<IPacker> LoadPacker();

// A version that the distributive's name and trailer carry alike: the system compares the
// name's text with the trailer printed back, so only the canonical text works.
TVersionParts CheckedVersion(const std::string& text, const std::string& from);

// The file's own version: its version resource, else its ".ver" file; from names the
// source. Empty when it has none. exists, when given, tells whether a ".ver" file is
// there (a caller that has listed the folder: asking the file system for a name that is
// missing searches the whole folder).
std::string OwnVersion(const std::string& file, std::string& from,
                       const std::function<bool(const std::string&)>& exists = nullptr);
// The same for a caller that knows whether the file begins as a program ("MZ").
std::string OwnVersion(const std::string& file, bool program, std::string& from,
                       const std::function<bool(const std::string&)>& exists);

// A new file written beside its target under a temporary name; removed unless it was
// put in place (PlaceTogether).
class TNewFile {
public:
    // Open for writing through Stream() until Close().
    TNewFile(const std::string& target, bool secret) : FTarget(target) {
        char buf[MAX_PATH + 1];
        if (!GetTempFileNameA(ExtractFilePath(target).c_str(), "~dk", 0, buf))
            throw Exception(Format("Cannot create a file in %s, error: %s", ExtractFilePath(target).c_str(),
                                   SysErrorMessage(GetLastError()).c_str()));
        FTemp = buf;
        try {
            // Closed to others before the secret is in it.
            if (secret) RestrictFileToCurrentUser(FTemp);
            FStream = std::make_unique<TFileStream>(FTemp, TFileMode::OpenReadWrite);
        } catch (...) {
            DeleteFileA(FTemp.c_str());
            throw;
        }
    }
    TNewFile(const std::string& target, const std::string& bytes, bool secret) : TNewFile(target, secret) {
        FStream->Write(bytes.data(), bytes.size());
        Close();
    }
    ~TNewFile() {
        FStream.reset();
        if (!FTemp.empty()) DeleteFileA(FTemp.c_str());
    }
    TFileStream& Stream() { return *FStream; }
    // Flushed and closed: ready to be put in place.
    void Close() {
        if (!FStream) return;
        if (!FlushFileBuffers(FStream->Handle()))
            throw Exception(
                Format("Cannot write %s, error: %s", FTemp.c_str(), SysErrorMessage(GetLastError()).c_str()));
        FStream.reset();
    }
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    const std::string& Temp() const { return FTemp; }
    const std::string& Target() const { return FTarget; }
    void Placed() { FTemp.clear(); }

private:
    std::string FTarget, FTemp;
    std::unique_ptr<TFileStream> FStream;
};

// Puts the new files in place all together or not at all: the old ones are moved aside
// first, then the new ones in; any refusal puts every old file back where it was. gone:
// old files that go without a successor, in the same step. unchanged names what a refusal
// leaves as it was.
void PlaceTogether(std::vector<TNewFile*> files, const std::vector<std::string>& gone = {},
                   const char* unchanged = "the old key pair");

// COM for the XML DOM, for the life of a verb.
struct TComApartment {
    HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~TComApartment() {
        if (SUCCEEDED(Result)) CoUninitialize();
    }
};

// The application's bootstrap: given, or the one "<program>.xml" beside a program of the
// folder (loader.exe carries the key, not an application).
std::string FindBootstrap(const std::string& appDir);

// An application folder's registry, read as the factory reads it: the bootstrap, its root
// mount, the registry element, its mount, and the "file" elements.
struct TAppRegistry {
    std::string AppDir;     // ends in "\"
    std::string Bootstrap;  // full path
    TXMLDocument Doc;
    TXMLNode Registry;  // after the registry's own mount
    TXMLNodeList Files;
    long Count = 0;
    TXMLNode File(long i) const;
};
// APPDIR, the verb's first argument, and --bootstrap (default: FindBootstrap).
std::string AppDirOf(const TVerb& v);
std::string AppDir(const std::string& name);  // a folder that exists, ending in "\"
TAppRegistry OpenAppRegistry(const TVerb& v);
TAppRegistry OpenAppRegistry(const TVerb& v, const std::string& appDir);

// The public key of --key, default the application's loader.exe, as a packer that
// verifies with it; and the loader's policy: with a strong key (--strong-key where the
// verb has it, else the one the loader holds, else ed25519.pub beside a key record) both
// signatures must verify, as the factory then requires.
void LoadAppKey(TDistPacker& dp, const TVerb& v, const std::string& appDir);

// The element of a scan of node's file that is node: the scan's element at the same
// child indexes from the document element down; TXmlElement::kNone when it has none.
size_t ScannedElement(const std::vector<TXmlElement>& elements, IXMLDOMNode* node);

// Verifies the distributive that dp names; the problem as text, empty when it is valid.
std::string DistProblem(TDistPacker& dp);

}  // namespace distpack
