// String helpers shared by the XML services, the file utilities and the console log.
#pragma once

#include "UAnsiCase.h"
#include "UStrCore.h"

#include <string>
#include <vector>

// "1","y","yes","true" -> true; "","0","n","no","false" -> false (ASCII case ignored,
// trimmed); blank text gives def; anything else raises Exception.
bool StrToBoolean(const std::string& text, bool def);
bool MatchesText(const std::string& text, const std::vector<std::string>& list);
// 1-based position of the last occurrence of sub in text, 0 when none.
int LastPos(const std::string& sub, const std::string& text);
// ANSI -> OEM code page, same length.
std::string StrToOem(const std::string& text);

struct TUrlParts {
    std::string Scheme;
    std::string HostName;
    int Port = 0;
    std::string UrlPath;
    std::string ExtraInfo;
};
// The platform's URL parser with escape decoding; raises "ParseUrl: <system text>".
TUrlParts ParseUrl(const std::string& url);
std::string GetUrlPath(const std::string& url);
