#include "CRCKernelSweep.h"
#include "ShaCrcUnit.h"
#include "TestSupport.h"
#include "UCRC32Calc.h"
#include "UFileMapView.h"
#include "UStream.h"
#include "USysUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <windows.h>

#include <random>
#include <vector>

using testsupport::Cp1251;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

uint32_t Zlib(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

std::vector<int> gReports;
void Collect(int32_t percent) { gReports.push_back(percent); }

}  // namespace

TEST(CRC32, Tables) {
    const TCRC32Tables& t = CRC32Tables();
    EXPECT_EQ(0u, t[0][0]);
    EXPECT_EQ(0x77073096u, t[0][1]);
    EXPECT_EQ(0x2D02EF8Du, t[0][255]);
    // Tk[i] is the register after i followed by k zero bytes.
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            const uint8_t zeros[8] = {};
            ASSERT_EQ(CRC32Update(t[0][i], zeros, k), t[k][i]) << k << " " << i;
        }
}

TEST(CRC32, CheckValueAndEmpty) {
    const char* digits = "123456789";
    for (bool fast : {true, false}) {
        EXPECT_EQ(0xCBF43926u, CalcCRC32(digits, 9, nullptr, fast));
        EXPECT_EQ(0xCBF43926u, CalcCRC32(digits, 9, Collect, fast));
        EXPECT_EQ(0u, CalcCRC32(digits, 0, nullptr, fast));
        EXPECT_EQ(0u, CalcCRC32(nullptr, 0, nullptr, fast));
        EXPECT_EQ(0u, CalcCRC32(nullptr, 5, nullptr, fast));
    }
    EXPECT_EQ(0x12345678u, CRC32Update(0x12345678u, nullptr, 10));
    EXPECT_EQ(0x12345678u, CRC32UpdateFast(0x12345678u, nullptr, 10));
    EXPECT_EQ(0x12345678u, CRC32UpdateFast(0x12345678u, digits, -1));
}

// Every path gives the byte-wise value for every address alignment and short length,
// and for long random blocks with odd lengths; zlib computes the same CRC.
TEST(CRC32, AllPathsAgreeWithBytewiseAndZlib) {
    std::vector<uint8_t> buf = RandomBytes(4096 + 64, 7);
    auto check = [&](const uint8_t* p, int32_t n) {
        uint32_t reg = 0xFFFFFFFFu;
        uint32_t ref = CRC32Update(reg, p, n);
        ASSERT_EQ(ref, CRC32UpdateSlicing8(reg, p, n)) << n;
        ASSERT_EQ(ref, CRC32UpdateFast(reg, p, n)) << n;
        if (CRC32HasClmul()) {
            ASSERT_EQ(ref, CRC32UpdateClmul(reg, p, n)) << n;
        }
        ASSERT_EQ(ref ^ 0xFFFFFFFFu, Zlib(p, static_cast<size_t>(n))) << n;
        // A register carried in from earlier data.
        ASSERT_EQ(CRC32Update(0x9E3779B9u, p, n), CRC32UpdateFast(0x9E3779B9u, p, n)) << n;
    };
    for (int align = 0; align < 16; ++align)
        for (int32_t len = 0; len <= 200; ++len) check(buf.data() + align, len);
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        int32_t len = static_cast<int32_t>(rng() % 4096);
        check(buf.data() + rng() % 64, len);
    }
}

TEST(CRC32, ClmulPathOnOffGivesSameResult) {
    std::vector<uint8_t> big = RandomBytes(1 << 20, 3);
    uint32_t expected = Zlib(big.data(), big.size());
    CRC32UseClmul(false);
    uint32_t without = CalcCRC32(big.data(), static_cast<int32_t>(big.size()));
    CRC32UseClmul(true);
    uint32_t with = CalcCRC32(big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(expected, without);
    EXPECT_EQ(expected, with);
    if (!CRC32HasClmul()) GTEST_SKIP() << "processor without PCLMULQDQ/SSE4.1: only the table path ran";
}

// Each kernel forced in turn against zlib. A kernel that this processor or system cannot
// run is skipped by name: CRC32UpdateWith would give the table kernel's value for it,
// which proves nothing about the kernel.
class CRC32Kernels : public ::testing::TestWithParam<TCRC32Kernel> {};

TEST_P(CRC32Kernels, EveryLengthAlignmentAndLongBlockAgreesWithZlib) {
    const TCRC32Kernel k = GetParam();
    if (!CRC32HasKernel(k)) GTEST_SKIP() << CRC32KernelName(k) << ": not on this processor or system, not run";
    EXPECT_EQ("", crcsweep::SweepShort({k}));
    EXPECT_EQ("", crcsweep::SweepLong({k}, 23));
}

INSTANTIATE_TEST_SUITE_P(All, CRC32Kernels,
                         ::testing::Values(TCRC32Kernel::Table, TCRC32Kernel::Clmul128, TCRC32Kernel::Clmul256,
                                           TCRC32Kernel::Clmul512),
                         [](const ::testing::TestParamInfo<TCRC32Kernel>& info) {
                             return std::string(info.param == TCRC32Kernel::Table      ? "Table"
                                                : info.param == TCRC32Kernel::Clmul128 ? "Clmul128"
                                                : info.param == TCRC32Kernel::Clmul256 ? "Clmul256"
                                                                                       : "Clmul512");
                         });

// The kernels detected are those the processor has, by the system's own account: the
// flags Linux lists (readable through Wine's Z: drive) and the system's AVX2 check.
TEST(CRC32, KernelDetectionAgreesWithTheSystem) {
    const bool vclmul = CRC32HasKernel(TCRC32Kernel::Clmul256);
    if (vclmul) {
        EXPECT_TRUE(IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE));
    }
    // The 512-bit kernel needs what the 256-bit one does.
    if (CRC32HasKernel(TCRC32Kernel::Clmul512)) {
        EXPECT_TRUE(vclmul);
    }
    EXPECT_EQ(CRC32HasKernel(TCRC32Kernel::Clmul512)   ? TCRC32Kernel::Clmul512
              : vclmul                                 ? TCRC32Kernel::Clmul256
              : CRC32HasKernel(TCRC32Kernel::Clmul128) ? TCRC32Kernel::Clmul128
                                                       : TCRC32Kernel::Table,
              CRC32BestKernel());
    std::string cpuinfo;
    try {
        cpuinfo = testsupport::ReadFile("Z:\\proc\\cpuinfo");
    } catch (const std::exception&) {}
    bool checked = false;
    EXPECT_EQ("", crcsweep::CheckDetection(cpuinfo, &checked));
    // Forcing a kernel and back.
    EXPECT_EQ(TCRC32Kernel::Table, CRC32SelectKernel(TCRC32Kernel::Table));
    EXPECT_EQ(CRC32BestKernel(), CRC32SelectKernel(TCRC32Kernel::Clmul512));
    if (!checked) GTEST_SKIP() << "no processor flags list on this system: detection checked against AVX2 only";
}

TEST(CRC32, ProgressOfBytewiseCalc) {
    std::vector<uint8_t> data = RandomBytes(1000, 1);
    gReports.clear();
    uint32_t crc = CalcCRC32(data.data(), 1000, Collect, false);
    EXPECT_EQ(Zlib(data.data(), 1000), crc);
    EXPECT_EQ((std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}), gReports);

    gReports.clear();
    CalcCRC32(data.data(), 1000, Collect, true);
    EXPECT_TRUE(gReports.empty());

    // Up to 100 bytes the step is 1: a report whenever the bytes left are a multiple of 10.
    gReports.clear();
    CalcCRC32(data.data(), 25, Collect, false);
    EXPECT_EQ((std::vector<int>{80, 90}), gReports);
}

TEST(CRC32, FileRanges) {
    TempDir dir;
    std::vector<uint8_t> data = RandomBytes(3000, 5);
    std::string name = dir.File("f.bin");
    testsupport::WriteFile(name, std::string(data.begin(), data.end()));
    EXPECT_EQ(Zlib(data.data(), 3000), FileCRC32(name));
    EXPECT_EQ(Zlib(data.data() + 100, 2900), FileCRC32(name, 100));
    EXPECT_EQ(Zlib(data.data() + 100, 50), FileCRC32(name, 100, 50));
    EXPECT_EQ(Zlib(data.data() + 100, 50), FileCRC32(name, 100, 50, Collect, false));
    EXPECT_EQ(0u, FileCRC32(name, 3000, -1));
    EXPECT_EQ(0u, FileCRC32(name, 3000, 0));

    auto message = [&](int32_t ofs, int32_t len) {
        try {
            FileCRC32(name, ofs, len);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string("no exception");
    };
    std::string tail = Cp1251(u8") выходит за пределы файла '") + name + "' (FileSize: 3000)";
    EXPECT_EQ("TFileMapView.Access: ofs + sz (ofs: 3001; sz: 0; ofs + sz: 3001" + tail, message(3001, -1));
    EXPECT_EQ("TFileMapView.Access: ofs + sz (ofs: 2000; sz: 1001; ofs + sz: 3001" + tail, message(2000, 1001));
    EXPECT_EQ("TFileMapView.Access: ofs + sz (ofs: 2147483647; sz: 0; ofs + sz: 2147483647" + tail,
              message(INT32_MAX, -1));
    EXPECT_EQ(Cp1251(u8"TFileMapView.Access: ofs (-1) выходит за пределы файла"), message(-1, -1));
    EXPECT_EQ(0u, message(0, -1).find("no exception"));

    std::string empty = dir.File("empty.bin");
    testsupport::WriteFile(empty, "");
    EXPECT_EQ(0u, FileCRC32(empty));
    EXPECT_EQ(0u, FileCRC32(empty, 0, 0));

    try {
        FileCRC32(dir.File("none.bin"));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(0u, e.Message().find(Cp1251(u8"TFileMapView.Create: Не удалось открыть файл \""))) << e.Message();
    }
}

// Ranges that start, end and cross inside the pieces the file is read in, both ways.
TEST(CRC32, FileRangesAcrossReadPieces) {
    TempDir dir;
    const int32_t piece = static_cast<int32_t>(kFilePieceSize);
    std::vector<uint8_t> data = RandomBytes(3 * kFilePieceSize + 123, 8);
    const int32_t size = static_cast<int32_t>(data.size());
    std::string name = dir.File("pieces.bin");
    testsupport::WriteFile(name, std::string(data.begin(), data.end()));
    const struct {
        int32_t ofs, len;
    } cases[] = {{0, -1}, {1, -1}, {piece - 1, 2}, {piece, piece}, {17, 2 * piece + 100}, {3 * piece, -1}, {size, -1}};
    for (const auto& c : cases) {
        const int32_t len = c.len == -1 ? size - c.ofs : c.len;
        const uint32_t expected = Zlib(data.data() + c.ofs, static_cast<size_t>(len));
        EXPECT_EQ(expected, FileCRC32(name, c.ofs, c.len)) << c.ofs << " " << c.len;
        EXPECT_EQ(expected, FileCRC32(name, c.ofs, c.len, nullptr, false)) << c.ofs << " " << c.len;
    }
}

// A file that grows while it is read gives the CRC of the bytes it had; one cut short
// raises the read message (a mapped file cannot be cut short: the system refuses).
TEST(CRC32, FileChangingSizeWhileRead) {
    TempDir dir;
    std::vector<uint8_t> data = RandomBytes(2 * kFilePieceSize + 999, 12);
    std::string name = dir.File("changing.bin");
    testsupport::WriteFile(name, std::string(data.begin(), data.end()));
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    TFileHandle reader(CreateFileA(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    auto resize = [&](int64_t size) {
        TFileHandle w(CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER at;
        at.QuadPart = size;
        ASSERT_TRUE(w && SetFilePointerEx(w.Get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(w.Get()));
    };
    int pieces = 0;
    uint32_t reg = 0xFFFFFFFFu;
    ForEachFilePiece(reader.Get(), 0, static_cast<int64_t>(data.size()), [&](const uint8_t* p, size_t n) {
        if (pieces++ == 0) resize(static_cast<int64_t>(data.size()) + 5 * kFilePieceSize);
        reg = CRC32UpdateFast(reg, p, static_cast<int32_t>(n));
    });
    EXPECT_EQ(3, pieces);
    EXPECT_EQ(Zlib(data.data(), data.size()), reg ^ 0xFFFFFFFFu);

    resize(static_cast<int64_t>(data.size()));
    pieces = 0;
    const std::string raised = testsupport::Raised([&] {
        ForEachFilePiece(reader.Get(), 0, static_cast<int64_t>(data.size()), [&](const uint8_t*, size_t) {
            if (pieces++ == 0) resize(static_cast<int64_t>(kFilePieceSize) + 10);
        });
    });
    EXPECT_EQ("TFileMapView.Read: " + SysErrorMessage(ERROR_HANDLE_EOF), raised);
    EXPECT_EQ(2, pieces);  // the first piece and the 10 bytes left of the second
}

// The CRC of A and B joined from theirs is zlib's, for every kind of split and for long
// lengths (the rule, not data, for those).
TEST(CRC32, CombineAgreesWithZlib) {
    const std::vector<uint8_t> data = RandomBytes(100000, 21);
    for (size_t a : {size_t(0), size_t(1), size_t(15), size_t(4096), size_t(65537), size_t(99999), size_t(100000)}) {
        const uint32_t crcA = Zlib(data.data(), a), crcB = Zlib(data.data() + a, data.size() - a);
        EXPECT_EQ(Zlib(data.data(), data.size()), CRC32Combine(crcA, crcB, static_cast<int64_t>(data.size() - a))) << a;
    }
    // Long lengths: zlib's 32-bit rule as far as it reaches, and past 4 GB the split of B
    // in two giving the same join.
    EXPECT_EQ(static_cast<uint32_t>(crc32_combine(0x12345678u, 0x9ABCDEF0u, 2147483000)),
              CRC32Combine(0x12345678u, 0x9ABCDEF0u, 2147483000));
    for (int64_t lenB : {(int64_t(1) << 32) + 7, int64_t(123456789012)}) {
        const int64_t first = lenB / 3;
        EXPECT_EQ(CRC32Combine(CRC32Combine(0x12345678u, 0x0F1E2D3Cu, first), 0x9ABCDEF0u, lenB - first),
                  CRC32Combine(0x12345678u, CRC32Combine(0x0F1E2D3Cu, 0x9ABCDEF0u, lenB - first), lenB))
            << lenB;
    }
}

// A large file is read in parts on several threads, each through a handle of its own:
// the CRC of the range asked for, wherever the parts' ends fall; a file longer than the
// size given (one that grew) gives the CRC of its first bytes; one shorter (cut short
// since its size was taken) raises the read message, in whichever part meets the end.
TEST(CRC32, LargeFilesInPartsOnSeveralThreads) {
    TempDir dir;
    const std::vector<uint8_t> data = RandomBytes((size_t(72) << 20) + 4321, 31);
    const std::string name = dir.File("large.bin");
    testsupport::WriteFile(name, std::string(data.begin(), data.end()));
    const int64_t size = static_cast<int64_t>(data.size());
    EXPECT_EQ(1u, CRC32ReadThreads((int64_t(32) << 20) - 1));
    EXPECT_EQ(Zlib(data.data(), data.size()), FileCRC32(name));
    EXPECT_EQ(Zlib(data.data() + 12345, (size_t(50) << 20) + 7), FileCRC32(name, 12345, (50 << 20) + 7));

    TFileHandle reader(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    for (int64_t first : {size, size - 1, (int64_t(40) << 20) + 3}) {
        EXPECT_EQ(Zlib(data.data(), static_cast<size_t>(first)), OpenFileCRC32(reader.Get(), first)) << first;
        LARGE_INTEGER at{}, now{};
        ASSERT_TRUE(SetFilePointerEx(reader.Get(), at, &now, FILE_CURRENT));
        EXPECT_EQ(first, now.QuadPart) << "the file pointer after the bytes read";
    }
    for (int64_t claimed : {size + 1, size + (int64_t(20) << 20)})
        EXPECT_EQ("TFileMapView.Read: " + SysErrorMessage(ERROR_HANDLE_EOF),
                  testsupport::Raised([&] { OpenFileCRC32(reader.Get(), claimed); }))
            << claimed;
    if (CRC32ReadThreads(size) < 2) GTEST_SKIP() << "a processor of one core: the parts ran on the calling thread";
}

// A file of more than 2 GB (sparse: zeros between a written head and tail) read whole,
// against zlib over the same bytes; FileCRC32 still refuses it with the view's message.
TEST(CRC32, WholeFileOver2GiB) {
    TempDir dir;
    std::string name = dir.File("over2g.bin");
    const int64_t size = 0x80000000LL + 5003;
    const std::vector<uint8_t> head = RandomBytes(4096, 1), tail = RandomBytes(3000, 2);
    {
        TFileHandle h(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(h);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(h.Get(), head.data(), static_cast<DWORD>(head.size()), &put, nullptr));
        LARGE_INTEGER at;
        at.QuadPart = size - static_cast<int64_t>(tail.size());
        ASSERT_TRUE(SetFilePointerEx(h.Get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::WriteFile(h.Get(), tail.data(), static_cast<DWORD>(tail.size()), &put, nullptr));
    }
    uLong expected = crc32(0L, head.data(), static_cast<uInt>(head.size()));
    const std::vector<uint8_t> zeros(1 << 20, 0);
    for (int64_t left = size - static_cast<int64_t>(head.size() + tail.size()); left > 0;) {
        const uInt n = static_cast<uInt>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
        expected = crc32(expected, zeros.data(), n);
        left -= n;
    }
    expected = crc32(expected, tail.data(), static_cast<uInt>(tail.size()));
    EXPECT_EQ(static_cast<uint32_t>(expected), WholeFileCRC32(name));
    EXPECT_EQ(0u, testsupport::Raised([&] {
                      FileCRC32(name);
                  }).find(Cp1251(u8"TFileMapView.Create: Слишком большой размер (0x8000138B)")));
}

TEST(CRC32, StreamChunksShortStreamsAndProgress) {
    std::vector<uint8_t> data = RandomBytes(5000, 9);
    for (bool fast : {true, false}) {
        TMemoryStream s(std::string(data.begin(), data.end()));
        EXPECT_EQ(Zlib(data.data(), 5000), StreamCRC32(s, 5000, nullptr, fast));
        s.SetPosition(1000);
        EXPECT_EQ(Zlib(data.data() + 1000, 1500), StreamCRC32(s, 1500, nullptr, fast));
        EXPECT_EQ(2500, s.Position());
        // Fewer bytes than asked: the CRC of what is there, no error.
        s.SetPosition(4000);
        EXPECT_EQ(Zlib(data.data() + 4000, 1000), StreamCRC32(s, 9999, nullptr, fast));
        s.SetPosition(0);
        EXPECT_EQ(0u, StreamCRC32(s, 0, nullptr, fast));
    }
    // A report after each 1024-byte chunk whose end is a multiple of count / 100.
    TMemoryStream s(std::string(data.begin(), data.end()));
    gReports.clear();
    StreamCRC32(s, 5000, Collect);  // step 50: only the last chunk ends on one
    EXPECT_EQ((std::vector<int>{100}), gReports);

    std::vector<uint8_t> big = RandomBytes(102400, 4);
    TMemoryStream b(std::string(big.begin(), big.end()));
    gReports.clear();
    EXPECT_EQ(Zlib(big.data(), big.size()), StreamCRC32(b, 102400, Collect));  // step 1024: every chunk
    ASSERT_EQ(100u, gReports.size());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i + 1, gReports[i]);
}
