/*
 * Checks TFileMapView and ForEachMappedWindow: which ranges may be asked for, which files are
 * refused, and what becomes of the file pointer. The view tests write a file of known content or
 * size, open a view on it and compare pointers, sizes or the text of the exception. The file has
 * to be in place before the view is built, since the constructor is what opens it. Message texts
 * are built in code page 1251 and mostly compared through Hex.
 */
#include "TestSupport.h"
#include "UFileMapView.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

using testsupport::Cp1251;
using testsupport::Hex;
using testsupport::TempDir;

namespace {

using testsupport::Raised;

// The numbers come in as ready text instead of being summed here, so a sum that wraps in 32 bits
// cannot slip into the expected message too.
std::string RangeMessage(const std::string& file, const char* numbers, int size) {
    return Cp1251(u8"TFileMapView.Access: ofs + sz (") + numbers + Cp1251(u8") выходит за пределы файла '") + file +
           Format("' (FileSize: %d)", size);
}

// A file of the given bytes in a fresh folder, and its view.
struct TMappedFile {
    // Members are initialized in the order of declaration: the folder gives the name, and the name
    // gives the view. Destruction runs backwards, so the view is gone before the folder object.
    TempDir Dir;
    std::string Name;
    TFileMapView View;
    TMappedFile(const char* file, const std::string& bytes) : Name(Dir.File(file)), View(Written(Name, bytes)) {}
    // Runs inside the initializer of View, so the file is on disk before the view's constructor
    // opens it.
    static const std::string& Written(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(name, bytes);
        return name;
    }
};

}  // namespace

TEST(FileMapView, MissingFileNamesFileAndSystemText) {
    TempDir dir;
    std::string name = dir.File("missing.bin");
    std::string expected = Cp1251(u8"TFileMapView.Create: Не удалось открыть файл \"") + name +
                           "\": " + SysErrorMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Hex(expected), Hex(Raised([&] { TFileMapView v(name); })));
    // The system text is the Russian one of the process locale.
    EXPECT_NE(std::string::npos, SysErrorMessage(ERROR_FILE_NOT_FOUND).find(Cp1251(u8"айл")));
}

TEST(FileMapView, EmptyFileHasNoMapping) {
    TMappedFile f("empty.bin", "");
    const std::string& name = f.Name;
    TFileMapView& v = f.View;
    EXPECT_EQ(0, v.Size());
    // Windows cannot map a file of zero bytes, so an empty range yields null here, while a range
    // of one byte raises.
    EXPECT_EQ(nullptr, v.Access(0, 0));
    EXPECT_EQ(Hex(RangeMessage(name, "ofs: 0; sz: 1; ofs + sz: 1", 0)), Hex(Raised([&] { v.Access(0, 1); })));
}

TEST(FileMapView, AccessBounds) {
    TMappedFile f("data.bin", "0123456789");
    const std::string& name = f.Name;
    TFileMapView& v = f.View;
    ASSERT_EQ(10, v.Size());
    EXPECT_EQ('9', *v.Access(9, 1));
    // 3 + 7 = 10 ends exactly at the end of the file. An empty range at offset 10 is allowed as
    // well; its pointer stands one past the last byte and must not be read.
    EXPECT_EQ(v.Data() + 3, v.Access(3, 7));
    EXPECT_EQ(v.Data() + 10, v.Access(10, 0));
    EXPECT_EQ(std::string("0123456789"), std::string(reinterpret_cast<const char*>(v.Access(0, 10)), 10));

    struct Case {
        int32_t ofs, sz;
        const char* numbers;
    } cases[] = {
        {10, 1, "ofs: 10; sz: 1; ofs + sz: 11"},
        {0, 11, "ofs: 0; sz: 11; ofs + sz: 11"},
        {5, 6, "ofs: 5; sz: 6; ofs + sz: 11"},
        // A sum past 2^31 must not wrap into the file; the true sum is shown.
        {INT32_MAX, 1, "ofs: 2147483647; sz: 1; ofs + sz: 2147483648"},
        {2, INT32_MAX, "ofs: 2; sz: 2147483647; ofs + sz: 2147483649"},
        {INT32_MAX, INT32_MAX, "ofs: 2147483647; sz: 2147483647; ofs + sz: 4294967294"},
        // A negative length is refused as well.
        {5, -1, "ofs: 5; sz: -1; ofs + sz: 4"},
    };
    // In the row 5, -1 the sum is 4, well within the 10 bytes, so a check of the sum alone would
    // let it through.
    for (const Case& c : cases)
        EXPECT_EQ(Hex(RangeMessage(name, c.numbers, 10)), Hex(Raised([&] { v.Access(c.ofs, c.sz); }))) << c.numbers;

    // A negative offset has a message of its own, without length or file size. Its sum, -1 + 0, is
    // below 10 and would not give it away.
    EXPECT_EQ(Hex(Cp1251(u8"TFileMapView.Access: ofs (-1) выходит за пределы файла")),
              Hex(Raised([&] { v.Access(-1, 0); })));
    EXPECT_EQ(Hex(Cp1251(u8"TFileMapView.Access: ofs (-2147483648) выходит за пределы файла")),
              Hex(Raised([&] { v.Access(INT32_MIN, 5); })));
}

TEST(FileMapView, OtherWritersStayAllowedWhileMapped) {
    TMappedFile f("shared.bin", "abc");
    TFileHandle h(CreateFileA(f.Name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(h.Valid());
}

TEST(FileMapView, SizeLimitAt2GiB) {
    TempDir dir;
    // Sparse files: only the size matters.
    auto makeSized = [&](const std::string& name, LONGLONG size) {
        // Share mode 0 keeps other opens out while h is open, so h has to end with the lambda,
        // before a view opens the file.
        TFileHandle h(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(h.Valid());
        LARGE_INTEGER li;
        li.QuadPart = size;
        ASSERT_TRUE(SetFilePointerEx(h.Get(), li, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(h.Get()));
    };
    std::string big = dir.File("big.bin");
    makeSized(big, 0x80000000LL);
    EXPECT_EQ(Hex(Cp1251(u8"TFileMapView.Create: Слишком большой размер (0x80000000) файла \"") + big + "\""),
              Hex(Raised([&] { TFileMapView v(big); })));
    std::string bigger = dir.File("bigger.bin");
    // The low 32 bits alone, 0x23456789, are below the limit, so this file is refused only if the
    // high part of the size counts too.
    makeSized(bigger, 0x123456789LL);
    EXPECT_EQ(Hex(Cp1251(u8"TFileMapView.Create: Слишком большой размер (0x123456789) файла \"") + bigger + "\""),
              Hex(Raised([&] { TFileMapView v(bigger); })));

    // 2^31 - 1 bytes pass the size check; whether a 32-bit process finds that much
    // address space for the view is up to the system (then the mapping message).
    std::string limit = dir.File("limit.bin");
    makeSized(limit, 0x7FFFFFFFLL);
    try {
        TFileMapView v(limit);
        EXPECT_EQ(INT32_MAX, v.Size());
        EXPECT_NE(nullptr, v.Access(INT32_MAX - 1, 1));
    } catch (const Exception& e) {
        EXPECT_EQ(0u, e.Message().find("TFileMapView.Create: ")) << e.Message();
        // The refusal for size and the failure to open are ruled out by their texts; another
        // failure of Create is accepted.
        EXPECT_EQ(std::string::npos, e.Message().find(Cp1251(u8"Слишком большой"))) << e.Message();
        EXPECT_EQ(std::string::npos, e.Message().find(Cp1251(u8"Не удалось"))) << e.Message();
    }
}

TEST(FileMapView, EmptyNameIsAsserted) {
    try {
        TFileMapView v("");
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(0u, e.Message().find("Assertion failure (UFileMapView.cpp, line ")) << e.Message();
    }
}

// The whole-file read of the checks hands over [0, size) wherever the file pointer stood,
// and leaves the pointer there: the trailer and the unpacking read on from it. A size
// beyond the file raises, the pointer kept all the same; a file above 256 KB is mapped.
TEST(FileMapView, WindowsHandOverTheBytesAndLeaveTheFilePointer) {
    TempDir tmp;
    for (const size_t fileSize : {size_t{1000}, size_t{300} << 10}) {
        std::string bytes(fileSize, '\0');
        // i * 7 alone repeats every 256 bytes. i / 251 shifts the pattern, so windows handed over
        // twice or out of order show up: byte 0 is 0, byte 256 is 1, byte 65536 is 5.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        testsupport::WriteFile(tmp.File("f"), bytes);
        TFileHandle h(CreateFileA(tmp.File("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h);
        auto pointer = [&] {
            LARGE_INTEGER zero{}, at{};
            SetFilePointerEx(h.Get(), zero, &at, FILE_CURRENT);
            return at.QuadPart;
        };
        // 600 is less than either file holds, so the reading must stop at the size asked for.
        for (const int64_t size : {static_cast<int64_t>(fileSize), int64_t{600}}) {
            LARGE_INTEGER mid;
            mid.QuadPart = 123;
            SetFilePointerEx(h.Get(), mid, nullptr, FILE_BEGIN);
            std::string seen;
            ForEachMappedWindow(h.Get(), size,
                                [&](const uint8_t* p, size_t n) { seen.append(reinterpret_cast<const char*>(p), n); });
            EXPECT_EQ(seen, bytes.substr(0, static_cast<size_t>(size))) << fileSize << " " << size;
            EXPECT_EQ(pointer(), 123) << fileSize << " " << size;
        }
        if (fileSize < (256u << 10)) {
            const std::string raised = Raised([&] {
                ForEachMappedWindow(h.Get(), static_cast<int64_t>(fileSize) + 1, [](const uint8_t*, size_t) {});
            });
            EXPECT_EQ(raised.find("TFileMapView.Map: "), 0u) << raised;
            EXPECT_EQ(pointer(), 123);
        }
    }
}
