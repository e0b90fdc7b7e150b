#include "StrToIntCases.h"
#include "TestSupport.h"
#include "UComUtils.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

TEST(SysUtils, AssertionMessageNamesUnitAndLine) {
    try {
        ORVEL_ASSERT(false, "UOrvel.cpp", 49);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ("Assertion failure (UOrvel.cpp, line 49)", e.Message());
    }
}

TEST(SysUtils, StrToIntAcceptsSigned32DecimalAndHexAndRejectsTheRest) {
    for (const TStrToIntCase& c : kStrToIntCases) {
        if (c.ok) {
            EXPECT_EQ(c.value, StrToInt(c.text)) << c.text;
        } else {
            EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
        }
    }
    // Raised returns the message of the exception, so this pins the quoting of the bad text as
    // well as the type.
    EXPECT_EQ("'12a' is not a valid integer value", testsupport::Raised<EConvertError>([] { StrToInt("12a"); }));
}

TEST(SysUtils, AnsiWideRoundTripAndReplacement) {
    std::string ru = testsupport::Cp1251(u8"Привет, мир");
    EXPECT_EQ(ru, WideToAnsi(AnsiToWide(ru)));
    // A character outside code page 1251 becomes the code page's replacement.
    std::string out = WideToAnsi(std::wstring(L"a\u4E2Db"));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ('a', out[0]);
    EXPECT_EQ('?', out[1]);
    // The BSTR belongs to the caller, so it is freed here after the comparison. A null BSTR is a
    // valid empty string.
    BSTR b = AnsiToBstr(ru);
    EXPECT_EQ(ru, BstrToAnsi(b));
    SysFreeString(b);
    EXPECT_EQ("", BstrToAnsi(nullptr));
}

TEST(SysUtils, SysErrorMessageIsTrimmedSystemText) {
    std::string text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE('.', text.back());
    // The cast matters: letters of a localized message lie above 127 and would be negative as
    // plain char. Anything up to 32 would be a blank or line break left at the end.
    EXPECT_GT(static_cast<unsigned char>(text.back()), 32);
}

// The system's text for a bad program names it through "%1": the insert fills it (also
// with a name that itself holds "%1"), and a text without inserts stays as it is.
TEST(SysUtils, SysErrorMessageFillsTheInsert) {
    // Without a name the insert stays in the text, which shows where the name has to go. Skipping
    // two characters at that place drops "%1", and the "%1" inside the name must come through
    // unexpanded.
    const std::string raw = SysErrorMessage(ERROR_BAD_EXE_FORMAT);
    const size_t at = raw.find("%1");
    ASSERT_NE(std::string::npos, at) << raw;
    const std::string name = "C:\\a%1b\\x.exe";
    const std::string filled = SysErrorMessage(ERROR_BAD_EXE_FORMAT, name);
    EXPECT_EQ(raw.substr(0, at) + name + raw.substr(at + 2), filled);
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), SysErrorMessage(ERROR_FILE_NOT_FOUND, name));
}

TEST(SysUtils, IntfToStrAndBackAddsAReference) {
    testsupport::CountedUnknown p;
    std::string text = IntfToStr(&p);
    // The pointer travels as a signed 32-bit decimal, so an address in the upper half is written
    // as a negative number.
    EXPECT_EQ(Format("%d", static_cast<int>(reinterpret_cast<INT_PTR>(&p))), text);
    {
        // The inner scope ends the life of the returned reference: the count is 2 while it is held
        // and 1 again afterwards.
        ComRef<IUnknown> back = StrToIntf(text);
        EXPECT_EQ(static_cast<IUnknown*>(&p), back.Get());
        EXPECT_EQ(2, p.refs);
    }
    EXPECT_EQ(1, p.refs);
}

TEST(SysUtils, StrToIntfRefusesWhatIsNoLiveInterface) {
    // Addresses that are not interfaces: unmapped, null page, misaligned, a plain
    // data block, a code address, a number that does not parse.
    static int plainData[4] = {1, 2, 3, 4};
    std::string cases[] = {"1",
                           "4",
                           "-4096",
                           "123456789",
                           Format("%d", static_cast<int>(reinterpret_cast<INT_PTR>(plainData))),
                           Format("%d", static_cast<int>(reinterpret_cast<INT_PTR>(&plainData[1])) + 1)};
    for (const std::string& c : cases) {
        try {
            StrToIntf(c);
            ADD_FAILURE() << c;
        } catch (const EConvertError&) {
            ADD_FAILURE() << "conversion error for " << c;
        } catch (const Exception& e) {
            EXPECT_EQ(Format("Pointer on IUnknown in string %s is invalid", c.c_str()), e.Message());
        }
    }
    EXPECT_THROW(StrToIntf("abc"), EConvertError);
    try {
        StrToIntf("");
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ("Assertion failure (USysUtils.cpp, line 228)", e.Message());
    }
}

TEST(ComUtils, SafeCallSetsErrorInfoAndOleCheckReadsItBack) {
    const IID iid = {0x30517DB6, 0x764F, 0x4BED, {0x86, 0x23, 0x4C, 0xC2, 0xD8, 0x4A, 0x7E, 0xA5}};
    std::string ru = testsupport::Cp1251(u8"Ошибка: файл не найден");
    // A plain Exception has no COM code, so it becomes E_UNEXPECTED; its text and the source name
    // travel in the error information.
    HRESULT hr = SafeCall(iid, L"OrvelLib.Orvel", [&] { throw Exception(ru); });
    EXPECT_EQ(E_UNEXPECTED, hr);
    try {
        OleCheck(hr);
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(ru, e.Message());
        EXPECT_EQ("OrvelLib.Orvel", e.Source());
        EXPECT_EQ(E_UNEXPECTED, e.ErrorCode());
    }
    // An error carrying a COM code keeps it.
    hr = SafeCall(iid, nullptr, [&] { throw EOleSysError("inner", E_ACCESSDENIED); });
    EXPECT_EQ(E_ACCESSDENIED, hr);
    try {
        OleCheck(hr);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ("inner", e.Message());
        EXPECT_EQ(E_ACCESSDENIED, e.ErrorCode());
    }
    // No error information: the system's text for the code.
    SetErrorInfo(0, nullptr);
    try {
        OleCheck(E_NOINTERFACE);
        FAIL();
    } catch (const EOleSysError& e) {
        std::string text = SysErrorMessage(static_cast<DWORD>(E_NOINTERFACE));
        // A system without a text for the code gives an empty string, and then the code itself is
        // shown in hexadecimal.
        EXPECT_EQ(text.empty() ? std::string("OLE error 80004002") : text, e.Message());
    }
}
