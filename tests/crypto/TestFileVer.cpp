/*
 * Checks the way from version text to four numbers and back, then the same on the version
 * resources of real files. StrToVersion is tested on whole texts and ParseVersionPart on a single
 * number, where the overflow guard shows. A failed parse still leaves numbers in the result, so
 * the tests look at the returned flag and the content separately. The file tests need the
 * ver_*.dll libraries in the folder of the test program.
 */
#include "TestSupport.h"
#include "UFileVer.h"

#include <gtest/gtest.h>

using testsupport::ExeDir;

TEST(FileVer, StrToVersionExamples) {
    struct Case {
        const char* text;
        bool ok;
        TVersionParts parts;  // expected content, also after a failure
    } cases[] = {
        {"1.2.3.4", true, {{1, 2, 3, 4}}},
        {"01.2.3.4", true, {{1, 2, 3, 4}}},
        {"1,2,3,4", true, {{1, 2, 3, 4}}},
        {"1-2-3-4", true, {{1, 2, 3, 4}}},
        {"1.2.3.4.5", true, {{1, 2, 3, 4}}},
        {"1.2.3.4 beta", true, {{1, 2, 3, 4}}},
        {"5.1.2.3", true, {{5, 1, 2, 3}}},
        {"0000000000000000001.0.0.0", true, {{1, 0, 0, 0}}},
        {"2147483640.0.0.0", true, {{2147483640, 0, 0, 0}}},
        {"214748364.999999999.0.1", true, {{214748364, 999999999, 0, 1}}},
        {"1.2.3", false, {{1, 2, 3, 0}}},
        {"1.2.3.", false, {{1, 2, 3, 0}}},
        {"1..2.3.4", false, {{1, 0, 0, 0}}},
        {" 1.2.3.4", false, {{0, 0, 0, 0}}},
        {"", false, {{0, 0, 0, 0}}},
        {"2147483647.0.0.0", false, {{214748364, 0, 0, 0}}},
        {"2147483639.0.0.0", false, {{214748363, 0, 0, 0}}},
        {"1.2.3.21474836400", false, {{1, 2, 3, 2147483640}}},
        {"1.2.3.21474836409", false, {{1, 2, 3, 2147483640}}},  // the guard's sum would overflow
        {"1, 2, 3, 4", false, {{1, 0, 0, 0}}},
        {"a.b.c.d", false, {{0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        TVersionParts v;
        // "1..2.3.4" gives 1, then fails on the empty second number, which leaves 1.0.0.0.
        // "1.2.3.4.5" succeeds because nothing after the fourth number is looked at.
        EXPECT_EQ(c.ok, StrToVersion(c.text, v)) << c.text;
        EXPECT_TRUE(c.parts == v) << c.text << " -> " << VersionToStr(v);
    }
    TVersionParts v;
    EXPECT_FALSE(StrToVersion(nullptr, v));
}

TEST(FileVer, ParseVersionPartGuard) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
        int consumed;
    } cases[] = {
        {"0", true, 0, 1},
        {"12x", true, 12, 2},
        {"x", false, 0, 0},
        {"", false, 0, 0},
        {"2147483640", true, 2147483640, 10},
        {"2147483641", false, 214748364, 9},
        {"999999999", true, 999999999, 9},
        {"1000000000", true, 1000000000, 10},
        {"9999999999", false, 999999999, 9},
        {"21474836409", false, 2147483640, 10},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        // Starts at -1 so that the rows expecting 0 prove that the parser sets the value even when
        // it finds no digit.
        int32_t value = -1;
        EXPECT_EQ(c.ok, ParseVersionPart(p, value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
        // The pointer stops at the first character not taken. For "2147483641" the last digit is
        // refused: nine characters are consumed and the value stays 214748364.
        EXPECT_EQ(c.consumed, p - c.text) << c.text;
    }
}

TEST(FileVer, VersionToStr) {
    EXPECT_EQ("5.1.2.3", VersionToStr({{5, 1, 2, 3}}));
    EXPECT_EQ("-1.0.0.0", VersionToStr({{-1, 0, 0, 0}}));
    EXPECT_EQ("-2147483648.2147483647.0.0", VersionToStr({{INT32_MIN, INT32_MAX, 0, 0}}));
    EXPECT_EQ("5.1", VersionToStr({{5, 1, 2, 3}}, VersionPart(1) | VersionPart(2)));
    // Parts are counted from 1, and a part left out leaves no empty place between the dots.
    EXPECT_EQ("1.3", VersionToStr({{5, 1, 2, 3}}, VersionPart(2) | VersionPart(4)));
    EXPECT_EQ("", VersionToStr({{5, 1, 2, 3}}, 0));
    TVersionParts v;
    ASSERT_TRUE(StrToVersion(VersionToStr({{7, 0, 12, 345}}).c_str(), v));
    EXPECT_TRUE((TVersionParts{{7, 0, 12, 345}}) == v);
}

// Small libraries built beside this test with one version resource each.
TEST(FileVer, FileVersionFromResourceTable041904E3) {
    TVersionParts v;
    EXPECT_TRUE(GetFileVersionParts(ExeDir() + "ver_ru.dll", v));
    EXPECT_TRUE((TVersionParts{{5, 1, 2, 3}}) == v) << VersionToStr(v);
    // Re-formatted from the numbers: the resource says 05.01.2.3.
    EXPECT_EQ("5.1.2.3", GetFileVersionStr(ExeDir() + "ver_ru.dll"));
    // The numeric block of that file says 9.9.9.9 and is not consulted.

    // Only an English table: nothing.
    EXPECT_EQ("", GetFileVersionStr(ExeDir() + "ver_en.dll"));
    EXPECT_FALSE(GetFileVersionParts(ExeDir() + "ver_en.dll", v));
    EXPECT_TRUE(TVersionParts() == v);
    // Right table, but comma and space between the numbers.
    EXPECT_EQ("", GetFileVersionStr(ExeDir() + "ver_comma.dll"));
    // No version information at all, no file, no name.
    EXPECT_EQ("", GetFileVersionStr(ExeDir() + "ver_none.dll"));
    EXPECT_EQ("", GetFileVersionStr(ExeDir() + "no-such-file.dll"));
    EXPECT_EQ("", GetFileVersionStr(""));
}
