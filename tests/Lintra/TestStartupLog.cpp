// The factory's start-up log lines through InitFromXML. Run by the CTest entries
// StartupLog.* (tests/Lintra/CMakeLists.txt), some with "-debug" on the command line.
// The debug and error logs lie beside the test executable.
#include "LogLines.h"
#include "RegistryFixture.h"
#include "UConsoleUtils.h"
#include "UStrUtils.h"

using namespace registrytest;
using testsupport::Cp1251;
using testsupport::ReadFile;
using testsupport::StdRedirect;
using testsupport::TempDir;

namespace {

using TRtlComputeCrc32 = DWORD(WINAPI*)(DWORD, const BYTE*, INT);

// CRC-32 of the bytes as the system's own implementation computes it.
DWORD SystemCrc32(const std::string& bytes) {
    auto crc = reinterpret_cast<TRtlComputeCrc32>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlComputeCrc32")));
    return crc ? crc(0, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<INT>(bytes.size())) : 0;
}

class StartupLog : public ::testing::Test {
protected:
    void SetUp() override { DeleteLintraLogs(); }
    void TearDown() override {
        SetLogFile("");
        DeleteLintraLogs();
    }
    // A registry whose versions agree with "@unpacked-version": only the cached XML
    // file is tested, by its CRC and size, at the given position.
    std::string Registry(bool xmlFirst) {
        const std::string xml = "<data>cached</data>";
        FApp.Put("data.xml", xml);
        FApp.Put("loader.ini", "[Version]\r\n");
        const std::string loader = "<file ver=\"3.1.0.7\">loader.ini</file>";
        const std::string data = Format(
            "<file ver=\"3.1.0.7\" cache-xml=\"1\" file-crc=\"$%08lX\" file-size=\"%d\">"
            "data.xml</file>",
            SystemCrc32(xml), static_cast<int>(xml.size()));
        return "<lintra id=\"LintraRegistry\" unpacked-version=\"3.1.0.7\">" +
               (xmlFirst ? data + loader : loader + data) + "</lintra>";
    }
    std::string InitFrom(const std::string& registryXml) {
        TXMLNode registry = FApp.Registry(registryXml);
        StdRedirect out(STD_OUTPUT_HANDLE, FOut.File("stdout.txt"));
        return Init(FFactory.Get(), registry.Get());
    }

    TApp FApp;
    TempDir FOut{"orvout"};
    ComRef<ILintraFactory> FFactory = TLintraFactory::Create();
};

}  // namespace

TEST_F(StartupLog, TwoDebugRunsEachTruncateTheLogAndFrameTheirLines) {
    ASSERT_TRUE(HasCmdLineSwitch("-debug")) << GetCommandLineA();
    const struct {
        bool xmlFirst;
        int position;
    } runs[] = {{false, 2}, {true, 1}};
    for (const auto& run : runs) {
        ASSERT_EQ("", InitFrom(Registry(run.xmlFirst)));
        const std::vector<std::string> lines = LogLines(ReadFile(BesideExe(".lintra.log")));
        ASSERT_EQ(4u, lines.size()) << "one run's lines only";
        EXPECT_EQ("TLintraFactory.Init: started", AfterTimestamp(lines[0]));
        EXPECT_EQ(
            Format("TLintraFactory.Init: %d. CheckFileCRCAndSize %s", run.position, FApp.File("data.xml").c_str()),
            AfterTimestamp(lines[1]));
        const std::string summary = AfterTimestamp(lines[2]);
        const std::string counts =
            "TLintraFactory.Init: integrity: 1 file(s) checked, 0 restored, 0 left as they are, 0 failed in ";
        ASSERT_EQ(0u, summary.find(counts)) << summary;
        EXPECT_TRUE(IsCompactDuration(summary.substr(counts.size()))) << summary;
        const std::string finished = AfterTimestamp(lines[3]);
        ASSERT_EQ(0u, finished.find("TLintraFactory.Init: finished ")) << finished;
        EXPECT_TRUE(IsCompactDuration(finished.substr(30))) << finished;
        for (const std::string& line : lines) EXPECT_LE(std::abs(SecondsFromNow(line)), 5) << line;
    }
}

TEST_F(StartupLog, WithoutDebugNothingIsWrittenToTheDebugLog) {
    ASSERT_FALSE(HasCmdLineSwitch("-debug")) << GetCommandLineA();
    testsupport::WriteFile(BesideExe(".lintra.log"), "an earlier run\r\n");
    ASSERT_EQ("", InitFrom(Registry(false)));
    EXPECT_EQ("an earlier run\r\n", ReadFile(BesideExe(".lintra.log")));
    EXPECT_EQ("", ReadFile(FOut.File("stdout.txt")));
    EXPECT_FALSE(FileExistsA(BesideExe(".lintra.error.log")));
}

TEST_F(StartupLog, FailureWritesExactlyItsLineIntoAFreshErrorLog) {
    ASSERT_TRUE(HasCmdLineSwitch("-debug")) << GetCommandLineA();
    testsupport::WriteFile(BesideExe(".lintra.error.log"), "an older failure\r\nand another\r\n");
    FApp.Put("a.xml");
    // A Russian message (an empty "@unpacked-version" at the end of the run): the error
    // log holds it in the OEM code page.
    const std::string error =
        InitFrom("<lintra id=\"LintraRegistry\" unpacked-version=\"\"><file>a.xml</file></lintra>");
    ASSERT_EQ(0u, error.find(Cp1251(u8"Значение \"@unpacked-version\" не определено"))) << error;
    const std::string line = StrToOem("TLintraFactory.Init: " + error) + "\r\n";
    EXPECT_EQ(line, ReadFile(BesideExe(".lintra.error.log")));
    EXPECT_EQ(line, ReadFile(FOut.File("stdout.txt")).substr(ReadFile(FOut.File("stdout.txt")).size() - line.size()));
    // The debug log of the run has its started line, the summary and no finished line: it
    // ends with the failure's line, standard output has that once.
    const std::string log = ReadFile(BesideExe(".lintra.log"));
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_LE(3u, lines.size());
    EXPECT_EQ("TLintraFactory.Init: started", AfterTimestamp(lines[0]));
    EXPECT_EQ(0u, AfterTimestamp(lines[1]).find("TLintraFactory.Init: integrity: 0 file(s) checked")) << lines[1];
    EXPECT_EQ(line, log.substr(log.size() - line.size())) << log;
    const std::string out = ReadFile(FOut.File("stdout.txt"));
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}
