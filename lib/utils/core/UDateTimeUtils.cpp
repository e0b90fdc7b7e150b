#include "UDateTimeUtils.h"

#include "USysUtils.h"

#include <windows.h>
#include <cmath>
#include <cstdlib>

namespace {

const long long kMSecs = 86400000LL;
const long long kDelta = 693594;  // days from 01.01.0001 to 30.12.1899

// Days since 01.01.0001 (day 1) for a proleptic Gregorian date, and back.
long long DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end of a year and needs no
    // special case. January 1970 becomes month 10 of year 1969.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down to their
    // 400-year era.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 01.01.1970 era is 4 and doe is 135080, which gives 584388 + 135080 - 719468 + 719163 =
    // 719163.
    return era * 146097 + doe - 719468 + 719163;  // 1970-01-01 is day 719163 after 01.01.0001
}

void CivilFromDays(long long days, int& y, int& m, int& d) {
    long long z = days - 719163 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next. With doe 135080 this is (135080 - 92 + 3 - 0) / 365 = 369.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before them, so they get one
    // year back.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The value rounded to whole milliseconds: days since 30.12.1899 and time of day.
void Split(TDateTime value, long long& days, long long& msOfDay) {
    // Rounding comes before the split, so a value a fraction of a millisecond below midnight
    // carries into the next day instead of showing 23:59:59.999.
    long long total = std::llround(value * kMSecsPerDay);
    days = total / kMSecs;
    // The time is taken from the absolute value: -1.25 gives days -1 and 21600000 ms, which is
    // 06:00 on 29.12.1899.
    msOfDay = std::llabs(total) % kMSecs;
}

std::string LocaleText(LCTYPE type, const char* def) {
    char buf[128];
    int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
    // The returned length counts the terminator, so 0 (failure) and 1 (empty text) both fall back
    // to def.
    return n > 1 ? std::string(buf, static_cast<size_t>(n - 1)) : std::string(def);
}

// A locale picture with every unquoted occurrence of the locale's separator replaced by
// sep as a quoted literal.
std::string WithSeparator(const std::string& picture, const std::string& localeSep, char sep) {
    std::string out;
    // The quotes keep a separator that is also a picture letter from being read as a field. An
    // apostrophe has to be doubled inside its quotes, hence four in a row.
    std::string lit = sep == '\'' ? "''''" : std::string("'") + sep + "'";
    bool quoted = false;
    for (size_t i = 0; i < picture.size();) {
        if (picture[i] == '\'') {
            quoted = !quoted;
            out += picture[i++];
        } else if (!quoted && !localeSep.empty() && picture.compare(i, localeSep.size(), localeSep) == 0) {
            out += lit;
            i += localeSep.size();
        } else {
            out += picture[i++];
        }
    }
    return out;
}

[[noreturn]] void InvalidTime(const std::string& text) {
    throw EConvertError(Format("'%s' is not a valid time", text.c_str()));
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    long long days = DaysFromCivil(year, month, day) - kDelta;
    // The 60.0 makes the whole sum floating point, so large hour counts cannot overflow an int.
    double time = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec;
    // Before day 0 the time is subtracted: 06:00 on 29.12.1899 is -1 - 0.25 = -1.25, which Split
    // reads back correctly.
    return static_cast<double>(days) + (days < 0 ? -1 : 1) * time / kMSecsPerDay;
}

TDateTime NowDateTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

std::string DurationToStr(bool compact, bool withUnits, TDateTime span) {
    long long days, ms;
    Split(span, days, ms);
    const long long values[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    const char* const units[4] = {"h", "m", "s", "ms"};
    const int widths[4] = {2, 2, 2, 3};
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // Skips zero parts only until something has been written; later zeros stay, so one hour
        // and five seconds gives "1h:00m:05s:000ms".
        if (compact && s.empty() && values[i] == 0) continue;
        if (!s.empty()) s += ":";
        int width = compact && s.empty() ? 1 : widths[i];
        s += Format("%0*d", width, static_cast<int>(values[i]));
        if (withUnits) s += units[i];
    }
    return s.empty() ? "0ms" : s;
}

std::string DateTimeToStrSep(char timeSep, char dateSep, TDateTime value) {
    long long days, ms;
    Split(value, days, ms);
    SYSTEMTIME st{};
    int y, m, d;
    CivilFromDays(days + kDelta, y, m, d);
    if (y < 1601 || y > 30827) throw EConvertError(Format("Invalid date: %.6f", value));
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);  // 30.12.1899 was a Saturday
    st.wHour = static_cast<WORD>(ms / 3600000);
    st.wMinute = static_cast<WORD>(ms / 60000 % 60);
    st.wSecond = static_cast<WORD>(ms / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(ms % 1000);

    char buf[256];
    std::string datePic =
        WithSeparator(LocaleText(LOCALE_SSHORTDATE, "dd.MM.yyyy"), LocaleText(LOCALE_SDATE, "."), dateSep);
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, datePic.c_str(), buf, sizeof buf)) RaiseLastOSError();
    std::string s = buf;
    if (ms != 0) {
        std::string timePic =
            WithSeparator(LocaleText(LOCALE_STIMEFORMAT, "H:mm:ss"), LocaleText(LOCALE_STIME, ":"), timeSep);
        if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, timePic.c_str(), buf, sizeof buf)) RaiseLastOSError();
        s += " ";
        s += buf;
    }
    return s;
}

TDateTime StrToTimeSep(const std::string& text, char timeSep) {
    size_t i = 0;
    const size_t n = text.size();
    auto blanks = [&] {
        while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    };
    auto number = [&](int& v, int maxDigits) {
        size_t start = i;
        v = 0;
        while (i < n && i - start < static_cast<size_t>(maxDigits) && text[i] >= '0' && text[i] <= '9')
            v = v * 10 + (text[i++] - '0');
        return i > start;
    };
    auto ampm = [&]() -> int {  // 0 none, 1 AM, 2 PM
        for (int k = 1; k <= 2; ++k) {
            std::string names[2] = {k == 1 ? "AM" : "PM", LocaleText(k == 1 ? LOCALE_S1159 : LOCALE_S2359, "")};
            for (const std::string& name : names)
                if (!name.empty() && n - i >= name.size() && SameTextAscii(text.substr(i, name.size()), name)) {
                    i += name.size();
                    return k;
                }
        }
        return 0;
    };
    int hour = 0, minute = 0, second = 0, msec = 0;
    blanks();
    int half = ampm();
    blanks();
    if (!number(hour, 2)) InvalidTime(text);
    if (i < n && text[i] == timeSep) {
        ++i;
        if (!number(minute, 2)) InvalidTime(text);
        if (i < n && text[i] == timeSep) {
            ++i;
            if (!number(second, 2)) InvalidTime(text);
            if (i < n && (text[i] == '.' || text[i] == ',')) {
                ++i;
                if (!number(msec, 3)) InvalidTime(text);
            }
        }
    }
    blanks();
    if (half == 0) half = ampm();
    blanks();
    if (i != n) InvalidTime(text);
    if (half != 0) {
        if (hour == 0 || hour > 12) InvalidTime(text);
        hour = hour % 12 + (half == 2 ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59) InvalidTime(text);
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}
