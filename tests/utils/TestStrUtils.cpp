#include "TestSupport.h"
#include "UStrUtils.h"
#include "USysUtils.h"

#include <gtest/gtest.h>

TEST(StrUtils, TrimCutsBlanksUpTo32AtBothEnds) {
    const struct {
        std::string text, trimmed;
    } cases[] = {{"", ""},
                 {" \t\r\n", ""},
                 {"a", "a"},
                 {" a b ", "a b"},
                 {std::string("\x01x\0", 3), "x"},
                 {"\x80 \xA0", "\x80 \xA0"},
                 {" " + std::string(40, 'p') + " ", std::string(40, 'p')}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.trimmed, Trim(c.text)) << c.text;
        std::string inPlace = c.text;
        TrimInPlace(inPlace);
        EXPECT_EQ(c.trimmed, inPlace) << c.text;
    }
}

TEST(StrUtils, StrToBoolean) {
    struct Case {
        const char* text;
        bool def;
        bool expect;
    } cases[] = {
        {"1", false, true},     {" yes ", false, true}, {"Yes", false, true}, {"TRUE", false, true},
        {"y", false, true},     {"0", true, false},     {"n", true, false},   {"No", true, false},
        {"false", true, false}, {"", true, true},       {"  ", false, false}, {"\t", true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expect, StrToBoolean(c.text, c.def)) << c.text;
    try {
        StrToBoolean(" maybe ", false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(
            "\"maybe\" is invalid boolean node value, valid is [\"1\", \"y\", \"yes\", \"true\"], "
            "[\"\", \"0\", \"n\", \"no\", \"false\"]",
            e.Message());
    }
}

TEST(StrUtils, SplitLastPosMatches) {
    std::vector<std::string> parts;
    SplitString(" a, b;;c ,, ", ",;", &parts);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), parts);
    // Positions count from 1, so 0 is free to mean "not found"; the last "ab" of "abcabc" starts
    // at 4.
    EXPECT_EQ(0, LastPos("x", "abc"));
    EXPECT_EQ(4, LastPos("ab", "abcabc"));
    EXPECT_EQ(0, LastPos("", "abc"));
    EXPECT_TRUE(MatchesText("YES", {"no", "yes"}));
    EXPECT_FALSE(MatchesText("yes ", {"yes"}));
}

TEST(StrUtils, StrToOemIsCp866ByteForByte) {
    // "Файл" in 1251 -> in 866
    EXPECT_EQ("94 A0 A9 AB", testsupport::Hex(StrToOem(testsupport::Cp1251(u8"Файл"))));
    EXPECT_EQ("abc", StrToOem("abc"));
}

TEST(StrUtils, ParseUrlDecodesThePath) {
    TUrlParts p = ParseUrl("file:///C:/dir%20one/a.xml");
    EXPECT_EQ("file", p.Scheme);
    // The decoded path, in URL or local form depending on the parser.
    EXPECT_NE(std::string::npos, p.UrlPath.find("dir one")) << p.UrlPath;
    EXPECT_EQ("a.xml", p.UrlPath.substr(p.UrlPath.size() - 5));
    TUrlParts h = ParseUrl("http://host:8080/p?q=1");
    EXPECT_EQ("host", h.HostName);
    EXPECT_EQ(8080, h.Port);
    EXPECT_EQ("/p", h.UrlPath);
    EXPECT_EQ("/", ParseUrl("http://host").UrlPath);
    try {
        ParseUrl("no url at all");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(0u, e.Message().find("ParseUrl: "));
    }
}

TEST(StrUtils, AnsiLetterCaseOfTheCodePage) {
    // Letters of the 1251 code page both ways; everything else stays, and so does the length.
    const std::string lower = testsupport::Cp1251(u8"ёжик, ўїєі ґ: abc 123"),
                      upper = testsupport::Cp1251(u8"ЁЖИК, ЎЇЄІ Ґ: ABC 123");
    EXPECT_EQ(upper, AnsiUpperCase(lower));
    EXPECT_EQ(lower, AnsiLowerCase(upper));
    EXPECT_EQ("", AnsiUpperCase(""));
}
