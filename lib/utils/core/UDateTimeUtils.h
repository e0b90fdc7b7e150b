// Time texts: compact durations (the factory's start-up time), date and time with fixed
// separators (log lines), and times of day read with a given separator (time limits).
// Date-time values count days since 30.12.1899; the fraction is the time of day.
#pragma once

#include <string>

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
TDateTime NowDateTime();

// Compact: leading zero parts left out, the first part unpadded ("5s:250ms", "0ms").
// Full: "00h:00m:05s:250ms". Whole days are dropped; without units only the numbers.
std::string DurationToStr(bool compact, bool withUnits, TDateTime span);
// The locale's short date, a blank and its long time (the time left out at exactly
// midnight), with the given separators in place of the locale's.
std::string DateTimeToStrSep(char timeSep, char dateSep, TDateTime value);
// A time of day "h[<sep>m[<sep>s[.ms]]]" with optional AM/PM; raises EConvertError
// "'<text>' is not a valid time".
TDateTime StrToTimeSep(const std::string& text, char timeSep);
