// Distributive names and the byte layout that verification reads.
#include "TestSupport.h"
#include "UDist.h"
#include "UFileUtils.h"
#include "UStream.h"

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::Hex;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {
template <class F>
std::string ErrorOf(F&& f) {
    // Gives the message of the EDistPackerError that f throws, so the tests compare whole texts.
    return testsupport::Raised<EDistPackerError>(std::forward<F>(f));
}
}  // namespace

// Application folder C:\App\bin\, root C:\App\ (the default root of that folder). The
// folders need not exist when the root is given.
TEST(DistNaming, MappingBothWays) {
    // A target outside bin keeps its "..\" steps: C:\App\data\y.xml is "..\data\y.xml" seen from
    // bin, and that is appended to ".dist\" as it stands. The way back gives
    // C:\App\bin\..\data\y.xml, the same file in another spelling, which is why Back is a column
    // of its own. The BIN row shows that the folder is matched without regard to case, while the
    // part below it keeps its own.
    const struct {
        const char* Target;
        const char* Version;
        const char* Dist;
        const char* Back;  // DistFileNameToFileSpec with folder name "bin"
    } cases[] = {
        {"C:\\App\\bin\\lib\\x.dll", "5.1.2.3", "C:\\App\\.dist\\lib\\x.dll.5.1.2.3.dist", "C:\\App\\bin\\lib\\x.dll"},
        {"C:\\App\\bin\\x.dll", "5.1.2.3", "C:\\App\\.dist\\x.dll.5.1.2.3.dist", "C:\\App\\bin\\x.dll"},
        {"C:\\App\\data\\y.xml", "1.0.0.7", "C:\\App\\.dist\\..\\data\\y.xml.1.0.0.7.dist",
         "C:\\App\\bin\\..\\data\\y.xml"},
        {"C:\\App\\bin\\file2", "1.2.3.4", "C:\\App\\.dist\\file2.1.2.3.4.dist", "C:\\App\\bin\\file2"},
        {"C:\\APP\\BIN\\Lib\\x.dll", "5.1.2.3", "C:\\App\\.dist\\Lib\\x.dll.5.1.2.3.dist", "C:\\App\\bin\\Lib\\x.dll"},
        {"C:\\Other\\z.ini", "2.0.0.0", "C:\\App\\.dist\\..\\..\\Other\\z.ini.2.0.0.0.dist",
         "C:\\App\\bin\\..\\..\\Other\\z.ini"},
    };
    for (const auto& c : cases) {
        // The root is passed without its closing backslash here and with one in the share case
        // below; both forms must work.
        EXPECT_EQ(c.Dist, MakeDistFileName(c.Target, c.Version, "C:\\App", "C:\\App\\bin\\")) << c.Target;
        EXPECT_EQ(c.Version, GetDistFileVersion(c.Dist)) << c.Dist;
        EXPECT_EQ(c.Back, DistFileNameToFileSpec(c.Dist, "bin", false)) << c.Dist;
    }
    // A shared folder as root (the factory's mirror of the distributives).
    EXPECT_EQ("\\\\srv\\share\\.dist\\lib\\x.dll.5.1.2.3.dist",
              MakeDistFileName("C:\\App\\bin\\lib\\x.dll", "5.1.2.3", "\\\\srv\\share\\", "C:\\App\\bin"));
    // An empty folder name kept empty removes ".dist\" only.
    EXPECT_EQ("C:\\App\\lib\\x.dll", DistFileNameToFileSpec("C:\\App\\.dist\\lib\\x.dll.5.1.2.3.dist", "", true));
}

TEST(DistNaming, DefaultsAreTheApplicationFolderAndItsParent) {
    // The test program's folder is the application folder here.
    const std::string app = GetExeFolder();
    const std::string parent = ExtractFilePath(app.substr(0, app.size() - 1));
    EXPECT_EQ(parent, GetDefaultDistDir());
    EXPECT_EQ(parent + ".dist\\lib\\x.dll.5.1.2.3.dist", MakeDistFileName(app + "lib\\x.dll", "5.1.2.3"));
    EXPECT_EQ(app + "lib\\x.dll", DistFileNameToFileSpec(parent + ".dist\\lib\\x.dll.5.1.2.3.dist", "", false));

    TempDir t;
    CreateDirectoryA(t.File("bin").c_str(), nullptr);
    EXPECT_EQ(t.Path(), GetDefaultDistDir(t.File("bin")));
    EXPECT_EQ(t.Path(), GetDefaultDistDir(t.File("bin\\")));
    EXPECT_EQ(t.Path() + ".dist\\cfg\\a.xml.1.0.0.0.dist",
              MakeDistFileName(t.File("bin\\cfg\\a.xml"), "1.0.0.0", "", t.File("bin")));
    try {
        GetDefaultDistDir(t.File("missing"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ("ExpandFileNameEx: directory " + t.File("missing\\") + " not exists", e.Message());
    }
}

// The name is built from a path relative to the application folder, and no relative path leads
// from C: to D:.
TEST(DistNaming, TargetOnAnotherDriveHasNoName) {
    EXPECT_EQ("File D:\\x.dll is not on the drive of the folder C:\\App\\bin\\ and has no distributive name",
              ErrorOf([] { MakeDistFileName("D:\\x.dll", "1.0.0.0", "C:\\App\\", "C:\\App\\bin\\"); }));
}

// The namer of many files gives each the name MakeDistFileName gives it, whatever folder
// came before: files of one folder in a row, another folder and back, a folder written in
// another letter case, the base itself, folders above it and on another drive (the same
// refusal).
TEST(DistNaming, NamerNamesAsMakeDistFileName) {
    const std::string root = "C:\\App\\", base = "C:\\App\\bin\\";
    TDistNamer namer(root, base);
    for (const char* file : {"C:\\App\\bin\\lib\\x.dll", "C:\\App\\bin\\lib\\y.dll", "C:\\App\\bin\\x.dll",
                             "C:\\App\\bin\\lib\\sub\\z.dll", "C:\\App\\bin\\LIB\\x.dll", "C:\\App\\bin\\lib\\x.dll",
                             "C:\\App\\data\\y.dll", "C:\\App\\data\\z.dll", "C:\\Other\\z.ini",
                             "C:\\App\\bin\\..x\\w.dll", "D:\\elsewhere\\w.dll", "C:\\App\\bin\\lib\\x.dll", "x.dll"}) {
        const std::string made = ErrorOf([&] { static_cast<void>(MakeDistFileName(file, "5.1.2.3", root, base)); });
        if (made != "<nothing raised>") {
            EXPECT_EQ(made, ErrorOf([&] { static_cast<void>(namer.Name(file, "5.1.2.3")); })) << file;
            continue;
        }
        EXPECT_EQ(MakeDistFileName(file, "5.1.2.3", root, base), namer.Name(file, "5.1.2.3")) << file;
    }
}

// A distributive found on disk gets the name the start-up of its application folder opens
// it by, so that the relative name its strong signature binds is the start-up's.
TEST(DistNaming, StartUpNameOfADistributiveFound) {
    TempDir t;
    CreateDirectoryA(t.File("App").c_str(), nullptr);
    CreateDirectoryA(t.File("App\\bin").c_str(), nullptr);
    const std::string app = t.File("App\\bin\\");
    const struct {
        const char* Target;  // below the temporary folder
        const char* Relative;
    } cases[] = {
        {"App\\bin\\lib\\x.dll", "lib\\x.dll"},
        {"App\\bin\\x.dll", "x.dll"},
        {"App\\data\\y.dll", "..\\data\\y.dll"},
        {"Other\\z.ini", "..\\..\\Other\\z.ini"},
    };
    for (const auto& c : cases) {
        const std::string startUp = MakeDistFileName(t.File(c.Target), "5.1.2.3", "", app);
        const std::string named = StartUpDistName(ExpandFileName(startUp), app);
        EXPECT_EQ(c.Relative, DistRelativeName(named)) << c.Target;
        EXPECT_TRUE(SameFileName(ExpandFileName(named), ExpandFileName(startUp))) << named;
    }
    // In a folder .dist (the local one, a source's): named after it, whatever --app says.
    EXPECT_EQ(t.File("Mirror\\.dist\\lib\\x.dll.5.1.2.3.dist"),
              StartUpDistName(t.File("Mirror\\.dist\\lib\\x.dll.5.1.2.3.dist"), ""));
    const std::string loose = t.File("App\\data\\y.dll.5.1.2.3.dist");
    EXPECT_EQ("Distributive file " + loose +
                  " lies outside a folder .dist: a start-up reads such a file only as the distributive of a file "
                  "outside its application folder, and names it from that folder",
              ErrorOf([&] { StartUpDistName(loose, ""); }));
    // Where no start-up looks: beside a file of the application folder itself.
    const std::string beside = t.File("App\\bin\\x.dll.5.1.2.3.dist");
    EXPECT_EQ("Distributive file " + beside + " is no distributive a start-up of " + app + " reads (that of " +
                  t.File("App\\bin\\x.dll") + " is " + t.File("App\\.dist\\x.dll.5.1.2.3.dist") + ")",
              ErrorOf([&] { StartUpDistName(beside, app); }));
}

TEST(DistNaming, VersionOfTheName) {
    const struct {
        const char* Name;
        const char* Version;  // null: invalid
    } cases[] = {
        {"C:\\App\\.dist\\x.dll.5.1.2.3.dist", "5.1.2.3"},
        {"C:\\App\\.dist\\x.dll.05.1.2.3.dist", "05.1.2.3"},  // kept as written
        {"C:\\App\\.dist\\file2.1.2.3.4.dist", "1.2.3.4"},    // the fourth "." ends the walk
        {"C:\\App\\.dist\\x.dll.5.1.2.3.zip", "5.1.2.3"},     // whatever the last extension is
        {"x.dll.10.0.0.2147483640.dist", "10.0.0.2147483640"},
        {"C:\\App\\.dist\\x.dll.5.1.2.dist", nullptr},
        {"C:\\App\\.dist\\x.dll.dist", nullptr},
        {"C:\\App\\.dist\\x.dll.1.2.3.2147483647.dist", nullptr},
        {"C:\\App\\.dist\\x.dll.5..2.3.dist", nullptr},
    };
    // The version is read backwards from the last extension, through four dots. For
    // x.dll.5.1.2.dist the four parts would be dll, 5, 1 and 2, and dll is no number, so the name
    // is refused; an empty part is refused too. The last part may be 2147483640 but not
    // 2147483647.
    for (const auto& c : cases) {
        if (c.Version)
            EXPECT_EQ(c.Version, GetDistFileVersion(c.Name)) << c.Name;
        else
            EXPECT_EQ(std::string("Invalid file version part in file ") + c.Name,
                      ErrorOf([&] { GetDistFileVersion(c.Name); }))
                << c.Name;
    }
    // The name in the message is the short form, relative to the current folder.
    char cwd[MAX_PATH];
    // GetCurrentDirectoryA leaves out the closing backslash except at a drive root, so
    // AddPathDelimiter supplies it before "sub" is joined on.
    GetCurrentDirectoryA(MAX_PATH, cwd);
    EXPECT_EQ("Invalid file version part in file sub\\x.dll.5.1.2.dist",
              ErrorOf([&] { GetDistFileVersion(AddPathDelimiter(cwd) + "sub\\x.dll.5.1.2.dist"); }));
}

TEST(DistNaming, NameWithoutDistSuffixHasInvalidFormat) {
    // Both names hold a good version, so it is the suffix that fails: it must be ".dist" in lower
    // case, although GetDistFileVersion by itself accepts other extensions.
    for (const char* name : {"C:\\App\\.dist\\x.dll.5.1.2.3.DIST", "C:\\App\\.dist\\x.dll.5.1.2.3.zip"})
        EXPECT_EQ(std::string("Distributive file name ") + name + " has invalid format",
                  ErrorOf([&] { DistFileNameToFileSpec(name, "bin", false); }));
    // The version part comes first: a name without one says so.
    EXPECT_EQ("Invalid file version part in file C:\\App\\.dist\\x.dll.5.1.2.dist",
              ErrorOf([] { DistFileNameToFileSpec("C:\\App\\.dist\\x.dll.5.1.2.dist", "bin", false); }));
}

TEST(DistNaming, VerFile) {
    TempDir t;
    const std::string target = t.File("config.xml");
    EXPECT_EQ(target + ".ver", GetVerFileName(target));
    const struct {
        const char* Text;  // null: no .ver file
        bool Result;
        const char* Version;
        const char* Crc;
    } cases[] = {
        {"[DistPack]\r\nVersion=05.01.2.3\r\nCRC=1A2B3C4D\r\n", true, "05.01.2.3", "1A2B3C4D"},
        {"[DistPack]\r\nVersion=1.2.3.4\r\n", false, "1.2.3.4", ""},
        {"[DistPack]\r\nCRC=1\r\n", false, "", "1"},
        {"[Other]\r\nVersion=1.2.3.4\r\nCRC=1\r\n", false, "", ""},
        {nullptr, false, "", ""},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before; otherwise the null case would read that one.
        DeleteFileA(GetVerFileName(target).c_str());
        if (c.Text) WriteFile(GetVerFileName(target), c.Text);
        // Starting from "old" proves that both strings are overwritten even when the result is
        // false: a value not found comes back empty.
        std::string version = "old", crc = "old";
        EXPECT_EQ(c.Result, ReadVerFile(target, version, crc)) << (c.Text ? c.Text : "(none)");
        EXPECT_EQ(c.Version, version);
        EXPECT_EQ(c.Crc, crc);
    }
}

namespace {
// Filler bytes take the place of the 64-byte signature, which is enough because ReadDistLayout
// does not verify it. The length is 4 for the tag, the packed bytes, 24 for the trailer and 64, so
// 92 plus the image.
std::string Dist(const std::string& tag, const std::string& packed, const TDistTrailer& trailer) {
    return tag + packed + EncodeDistTrailer(trailer) + std::string(64, '\x5A');
}
}  // namespace

TEST(DistLayout, TrailerBytesAreLittleEndian) {
    TDistTrailer t;
    t.CRC = 0xCBF43926;
    t.Size = 9;
    t.Version[0] = 5;
    t.Version[1] = 1;
    t.Version[2] = 2;
    t.Version[3] = -1;
    const std::string bytes = EncodeDistTrailer(t);
    EXPECT_EQ("26 39 F4 CB 09 00 00 00 05 00 00 00 01 00 00 00 02 00 00 00 FF FF FF FF", Hex(bytes));
    TDistTrailer back = DecodeDistTrailer(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(t.CRC, back.CRC);
    EXPECT_EQ(t.Size, back.Size);
    EXPECT_TRUE(t.Version == back.Version);
}

TEST(DistLayout, ReaderFindsTagImageAndTrailer) {
    TDistTrailer t;
    t.CRC = 0x01020304;
    t.Size = 77;
    t.Version[0] = 5;
    t.Version[1] = 1;
    t.Version[2] = 2;
    t.Version[3] = 3;
    const struct {
        const char* Name;
        std::string Tag;
        std::string Packed;
    } cases[] = {
        {"ten packed bytes", "DSIG", "0123456789"},
        {"empty image (92 bytes)", "DSIG", ""},
        {"image holding a trailer-like tail", "DSIG", std::string(200, 'x') + "DSIG"},
        {"wrong tag", "DSIX", "abc"},
    };
    for (const auto& c : cases) {
        TMemoryStream s(Dist(c.Tag, c.Packed, t));
        TDistLayout l = ReadDistLayout(s, "x.dist");
        EXPECT_EQ(c.Tag, l.Tag) << c.Name;
        EXPECT_EQ(c.Tag == "DSIG", l.TagValid()) << c.Name;
        EXPECT_EQ(static_cast<int64_t>(92 + c.Packed.size()), l.FileSize) << c.Name;
        EXPECT_EQ(4, l.PackedOffset);
        EXPECT_EQ(static_cast<int64_t>(c.Packed.size()), l.PackedSize) << c.Name;
        EXPECT_EQ(t.CRC, l.Trailer.CRC) << c.Name;
        EXPECT_EQ(t.Size, l.Trailer.Size) << c.Name;
        EXPECT_EQ("5.1.2.3", VersionToStr(l.Trailer.Version)) << c.Name;
    }
}

// Whatever the pieces the bytes pass in, the layout taken is the one read; none before the
// last byte, none from a file too short.
TEST(DistLayout, TakerGivesTheLayoutReadWhateverThePieces) {
    TDistTrailer t;
    t.CRC = 0x89ABCDEFu;
    t.Size = 77;
    ASSERT_TRUE(StrToVersion("5.1.2.3", t.Version));
    for (const std::string& whole : {Dist("DSIG", "", t), Dist("DSIX", std::string(300, 'p'), t)}) {
        TMemoryStream s(whole);
        const TDistLayout read = ReadDistLayout(s, "x.dist");
        for (size_t piece : {size_t(1), size_t(3), size_t(23), size_t(24), size_t(64), size_t(89), whole.size()}) {
            TDistLayoutTaker taker(static_cast<int64_t>(whole.size()));
            TDistLayout taken;
            for (size_t at = 0; at < whole.size(); at += piece) {
                EXPECT_FALSE(taker.Take(taken)) << piece;
                taker.Update(reinterpret_cast<const unsigned char*>(whole.data()) + at,
                             std::min(piece, whole.size() - at));
            }
            ASSERT_TRUE(taker.Take(taken)) << piece;
            EXPECT_EQ(read.Tag, taken.Tag) << piece;
            EXPECT_EQ(read.FileSize, taken.FileSize) << piece;
            EXPECT_EQ(read.PackedSize, taken.PackedSize) << piece;
            EXPECT_EQ(EncodeDistTrailer(read.Trailer), EncodeDistTrailer(taken.Trailer)) << piece;
        }
    }
    const std::string shortFile = Dist("DSIG", "", t).substr(0, 91);
    TDistLayoutTaker taker(91);
    taker.Update(reinterpret_cast<const unsigned char*>(shortFile.data()), shortFile.size());
    TDistLayout taken;
    EXPECT_FALSE(taker.Take(taken));
}

TEST(DistLayout, TruncatedFilesAreTooShort) {
    TDistTrailer t;
    // With an empty image this is the shortest readable file, 92 bytes.
    const std::string whole = Dist("DSIG", "", t);
    // The lengths are an empty file, a tag alone, as many bytes as a signature has, and one byte
    // less than the minimum.
    for (size_t len : {size_t(0), size_t(4), size_t(64), size_t(91)}) {
        TMemoryStream s(whole.substr(0, len));
        EXPECT_EQ(Format("Distributive file x.dist is too short (%u bytes)", static_cast<unsigned>(len)),
                  ErrorOf([&] { ReadDistLayout(s, "x.dist"); }));
    }
}
