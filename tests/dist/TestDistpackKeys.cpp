// distpack's key pair and embed-key commands run as programs, against files that another
// process holds open and programs that are cut short.
#include "TestSupport.h"
#include "UDigSignCore.h"
#include "UFileUtils.h"
#include "UHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using testsupport::FilesIn;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string ToolsDir() { return testsupport::ExeDir() + "..\\..\\tools\\"; }

struct TRun {
    DWORD Code = 99;
    std::string Output;  // stdout and stderr
};

TRun Distpack(const std::string& args, const TempDir& tmp) {
    const std::string log = tmp.File("distpack.out");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    TFileHandle out(
        CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(out.Valid());
    std::string cmd = "\"" + ToolsDir() + "distpack\\distpack.exe\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out.Get();
    si.hStdError = out.Get();
    PROCESS_INFORMATION pi{};
    TRun run;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start distpack: " << GetLastError();
        return run;
    }
    TKernelHandle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.Get(), 60000);
    GetExitCodeProcess(process.Get(), &run.Code);
    out.Reset();
    run.Output = ReadFile(log);
    return run;
}

// Another holder of the file for the life of the object, sharing it only as given.
class TLock {
public:
    explicit TLock(const std::string& name, DWORD share = 0)
        : FHandle(CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
        EXPECT_TRUE(FHandle.Valid()) << name;
    }

private:
    TFileHandle FHandle;
};

digsign::TRSAKeyValue KeyOf(const std::string& file) {
    const std::string bytes = ReadFile(file);
    digsign::TRSAKeyValue key;
    digsign::DecodeKeyRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key);
    return key;
}

}  // namespace

namespace {
const std::vector<std::string> kKeyFiles = {"ed25519.key", "ed25519.pub", "private.key", "public.key"};

// The four key files of a folder, by name.
std::vector<std::string> KeyFileBytes(const std::string& keys) {
    std::vector<std::string> bytes;
    for (const std::string& name : kKeyFiles) bytes.push_back(ReadFile(keys + name));
    return bytes;
}
}  // namespace

TEST(DistpackKeys, ForceReplacesAllFourKeyFiles) {
    TempDir tmp;
    ASSERT_EQ(0u, Distpack("keygen \"" + tmp.Path() + "keys\"", tmp).Code);
    const std::string keys = tmp.Path() + "keys\\";
    const std::vector<std::string> old = KeyFileBytes(keys);
    // Any one of the four in place is refused without --force.
    for (size_t i = 0; i < kKeyFiles.size(); ++i) {
        TempDir one;
        WriteFile(one.Path() + kKeyFiles[i], old[i]);
        TRun refused = Distpack("keygen \"" + one.Path() + ".\"", one);
        EXPECT_EQ(2u, refused.Code) << kKeyFiles[i];
        EXPECT_NE(std::string::npos, refused.Output.find(one.Path() + kKeyFiles[i] + " already exists"))
            << refused.Output;
        EXPECT_EQ((std::vector<std::string>{"distpack.out", kKeyFiles[i]}), FilesIn(one.Path()));
    }
    TRun run = Distpack("keygen \"" + tmp.Path() + "keys\" --force", tmp);
    ASSERT_EQ(0u, run.Code) << run.Output;
    const std::vector<std::string> now = KeyFileBytes(keys);
    for (size_t i = 0; i < kKeyFiles.size(); ++i) EXPECT_NE(old[i], now[i]) << kKeyFiles[i];
    // One pair: the same modulus, a short public and a full-length private exponent.
    const digsign::TRSAKeyValue priv = KeyOf(keys + "private.key"), pub = KeyOf(keys + "public.key");
    EXPECT_EQ(priv.Modulus, pub.Modulus);
    EXPECT_EQ(64u, pub.Modulus.size());
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00, 0x01}), pub.Exponent);
    EXPECT_EQ(kKeyFiles, FilesIn(keys));
}

// Any of the four files held open by another process: the command fails, naming it, and
// the old files stay byte for byte, with nothing left beside them.
TEST(DistpackKeys, ForceKeepsTheOldPairWhenAFileIsHeld) {
    for (const std::string& held : kKeyFiles) {
        TempDir tmp;
        ASSERT_EQ(0u, Distpack("keygen \"" + tmp.Path() + "keys\"", tmp).Code);
        const std::string keys = tmp.Path() + "keys\\";
        const std::vector<std::string> old = KeyFileBytes(keys);
        TRun run;
        {
            TLock lock(keys + held);
            run = Distpack("keygen \"" + tmp.Path() + "keys\" --force", tmp);
        }
        EXPECT_EQ(2u, run.Code) << held;
        EXPECT_NE(std::string::npos, run.Output.find(keys + held)) << run.Output;
        EXPECT_NE(std::string::npos, run.Output.find("the old key pair is unchanged")) << run.Output;
        EXPECT_EQ(std::string::npos, run.Output.find("%1")) << run.Output;
        EXPECT_EQ(old, KeyFileBytes(keys)) << held;
        EXPECT_EQ(kKeyFiles, FilesIn(keys)) << held;
    }
}

// The message says what the file system kept of the private key's access list, as the
// list reads back.
TEST(DistpackKeys, KeygenSaysWhatTheAccessListIs) {
    TempDir tmp;
    TRun run = Distpack("keygen \"" + tmp.Path() + ".\"", tmp);
    ASSERT_EQ(0u, run.Code) << run.Output;
    EXPECT_EQ(std::string::npos, run.Output.find("readable by this user only")) << run.Output;
    if (FileAdmitsOnlyCurrentUser(tmp.File("private.key")))
        EXPECT_NE(std::string::npos, run.Output.find("its access list admits only the current user")) << run.Output;
    else
        EXPECT_NE(std::string::npos, run.Output.find("this file system does not keep it")) << run.Output;
}

// A program cut short anywhere (inside its headers, its section table, its sections, by
// one byte), an empty file and a text file are refused and left as they were.
TEST(DistpackKeys, EmbedKeyRefusesADamagedProgram) {
    TempDir tmp;
    ASSERT_EQ(0u, Distpack("keygen \"" + tmp.Path() + ".\"", tmp).Code);
    const std::string loader = ReadFile(ToolsDir() + "loader\\loader.exe");
    ASSERT_GT(loader.size(), 4096u);
    const std::vector<std::string> damaged = {loader.substr(0, 100),
                                              loader.substr(0, 0x190),
                                              loader.substr(0, 1024),
                                              loader.substr(0, loader.size() / 2),
                                              loader.substr(0, loader.size() - 1),
                                              std::string(),
                                              "just some text\r\n"};
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string exe = tmp.File("loader.exe");
        WriteFile(exe, damaged[i]);
        TRun run = Distpack("embed-key \"" + exe + "\" \"" + tmp.File("public.key") + "\"", tmp);
        EXPECT_EQ(2u, run.Code) << i << ": " << run.Output;
        EXPECT_NE(std::string::npos, run.Output.find(exe + " is not a whole program file")) << i << ": " << run.Output;
        EXPECT_EQ(std::string::npos, run.Output.find(".tmp")) << run.Output;
        EXPECT_TRUE(damaged[i] == ReadFile(exe)) << i;
        EXPECT_EQ((std::vector<std::string>{"distpack.out", "ed25519.key", "ed25519.pub", "loader.exe", "private.key",
                                            "public.key"}),
                  FilesIn(tmp.Path()))
            << i;
    }
}

// A failure after the copy was changed names the user's program, with no placeholder of
// the system's text left in it, and leaves the program and no copy behind.
TEST(DistpackKeys, EmbedKeyFailureNamesTheUsersProgram) {
    TempDir tmp;
    ASSERT_EQ(0u, Distpack("keygen \"" + tmp.Path() + ".\"", tmp).Code);
    const std::string exe = tmp.File("loader.exe");
    const std::string original = ReadFile(ToolsDir() + "loader\\loader.exe");
    WriteFile(exe, original);
    TRun run;
    {
        TLock lock(exe, FILE_SHARE_READ);  // readable, so the copy is made; not replaceable
        run = Distpack("embed-key \"" + exe + "\" \"" + tmp.File("public.key") + "\"", tmp);
    }
    EXPECT_EQ(2u, run.Code) << run.Output;
    EXPECT_NE(std::string::npos, run.Output.find(exe)) << run.Output;
    EXPECT_EQ(std::string::npos, run.Output.find(".tmp")) << run.Output;
    EXPECT_EQ(std::string::npos, run.Output.find("%1")) << run.Output;
    EXPECT_TRUE(original == ReadFile(exe));
    EXPECT_EQ((std::vector<std::string>{"distpack.out", "ed25519.key", "ed25519.pub", "loader.exe", "private.key",
                                        "public.key"}),
              FilesIn(tmp.Path()));
}

TEST(DistpackArguments, ANameThatIsNoFileIsSaidToBeWhatItIs) {
    TempDir tmp;
    ASSERT_EQ(0u, Distpack("keygen \"" + tmp.Path() + ".\"", tmp).Code);
    CreateDirectoryA(tmp.File("folder.1.0.0.1.dist").c_str(), nullptr);
    const std::string folder = tmp.File("folder.1.0.0.1.dist");
    // A pipe with a server that never answers: an open of it as a file would wait.
    const std::string pipe = Format("\\\\.\\pipe\\orvel-distpack-%lu", GetCurrentProcessId());
    TFileHandle server(
        CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server.Valid());
    const struct {
        std::string args, expected;
    } cases[] = {
        {"verify --key \"" + tmp.File("public.key") + "\" \"" + tmp.File("folder.1.0.0.1.dist") + "\"",
         "Distributive file " + tmp.File("folder.1.0.0.1.dist") + " is a folder, not a file"},
        {"verify --key \"" + tmp.File("public.key") + "\" " + pipe,
         "Distributive file " + pipe + " is a pipe, not a file"},
        {"pack --key \"" + tmp.File("private.key") + "\" " + pipe, "File " + pipe + " is a pipe, not a file"},
        {"verify --key \"" + folder + "\" " + pipe, "File " + folder + " is a folder, not a file"},
        {"verify --key \"" + tmp.File("public.key") + "\" NUL", "Distributive file \\\\.\\NUL is a device, not a file"},
        // What is not there at all is still not found.
        {"verify --key \"" + tmp.File("public.key") + "\" " + pipe + "-none",
         "Distributive file " + pipe + "-none not found"},
    };
    for (const auto& c : cases) {
        TRun run = Distpack(c.args, tmp);
        EXPECT_EQ(2u, run.Code) << c.args;
        EXPECT_NE(std::string::npos, run.Output.find("distpack: " + c.expected)) << run.Output;
    }
}
