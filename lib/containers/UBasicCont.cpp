#include "UBasicCont.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

const char kBasicContUnit[] = "UBasicCont.cpp";

void TBasicProtoContainer::Error(const char* format, int value) const { throw EContainerError(Format(format, value)); }

bool TBasicProtoContainer::Invariant() const { return FCount >= 0; }

bool TBasicContainer::Invariant() const { return TBasicProtoContainer::Invariant() && FCapacity >= FCount; }

int64_t GrowCapacity(int64_t x) {
    int64_t d = std::max<int64_t>(4, std::min<int64_t>(16, x / 2));
    return x + d - x % d;
}

void TBasicContainer::DoSetCapacity(int n) {
    ORVEL_ASSERT(n >= 0, kBasicContUnit, __LINE__);
    ORVEL_ASSERT(n <= MaxCapacity(), kBasicContUnit, __LINE__);
    if (n < FCount) DeleteItems(n, FCount - n);
    if (n != FCapacity) ReallocItems(n);
    FCapacity = n;
    ORVEL_ASSERT(FCapacity >= FCount, kBasicContUnit, __LINE__);
}

void TBasicContainer::SetCapacity(int n) {
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
    DoSetCapacity(n);
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
}

void TBasicContainer::InsertSpace(int position, int n) {
    ORVEL_ASSERT(position >= 0 && position <= FCount, kBasicContUnit, __LINE__);
    ORVEL_ASSERT(n > 0, kBasicContUnit, __LINE__);
    int64_t need = static_cast<int64_t>(FCount) + n;
    if (need > FCapacity) {
        int64_t grown = GrowCapacity(need);
        ORVEL_ASSERT(grown <= MaxCapacity(), kBasicContUnit, __LINE__);
        DoSetCapacity(static_cast<int>(grown));
    }
    if (position < FCount) MoveItems(position, position + n, FCount - position);
    FCount += n;
    InitItems(position, n);
}

void TBasicContainer::DeleteItems(int position, int n) {
    if (n <= 0 || position < 0 || position >= FCount) return;
    n = std::min(n, FCount - position);
    FinalizeItems(position, n);
    int tail = FCount - position - n;
    if (tail > 0) MoveItems(position + n, position, tail);
    FCount -= n;
    InitItems(FCount, n);  // the freed tail slots were moved out: nothing to release
}

void TBasicContainer::Delete(int position, int n) {
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
    DeleteItems(position, n);
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
}

void TBasicContainer::Clear() {
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
    DoSetCapacity(0);
    ORVEL_ASSERT(Invariant(), kBasicContUnit, __LINE__);
}

bool BinarySearch(const TBasicProtoContainer* c, const void* key, int& position, const char* unitFile) {
    ORVEL_ASSERT(c != nullptr, unitFile, __LINE__);
    const int count = c->Count();
    int r = 0;
    if (count == 0) {
        position = 0;
        return false;
    }
    c->CompareWithItem(key, 0, r);
    if (r <= 0) {
        position = 0;
        return r == 0;
    }
    if (count == 1) {
        ORVEL_ASSERT(r > 0, unitFile, __LINE__);
        position = 1;
        return false;
    }
    int hi = count - 1;
    c->CompareWithItem(key, hi, r);
    if (r == 0) {
        position = hi;
        return true;
    }
    if (r > 0) {
        position = hi + 1;
        return false;
    }
    int lo = 0;
    int mid = (lo + hi + 1) / 2;
    while (hi > mid) {
        c->CompareWithItem(key, mid, r);
        if (r == 0) {
            position = mid;
            return true;
        }
        if (r < 0)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi + 1) / 2;
    }
    position = hi;
    return false;
}

int CompareStrOrdinal(const std::string& a, const std::string& b) noexcept {
    int r = a.compare(b);  // char_traits<char> compares bytes as unsigned
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareStrText(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // Keys are mostly paths that share a long beginning; the locale comparison is costly
    // per character. A common beginning up to a backslash weighs the same in both texts
    // and no letter combination of the code page reaches across a backslash, so only
    // what follows it is compared.
    size_t same = 0;
    const size_t n = std::min(a.size(), b.size());
    while (same < n && a[same] == b[same]) ++same;
    if (same == a.size() && same == b.size()) return 0;
    size_t from = 0;
    if (same > 0) {
        const size_t slash = a.rfind('\\', same - 1);
        if (slash != std::string::npos) from = slash + 1;
    }
    return CompareTextLocale(a.data() + from, a.size() - from, b.data() + from, b.size() - from);
#else
    // Portable build (sanitizer runs): ASCII letters fold, other bytes compare as they are.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
#endif
}

std::string TextSortKey(const std::string& text) {
#ifdef _WIN32
    // The platform's sort key with the comparison's flags orders as bytes the way the
    // comparison orders the texts. The length is given, so a key of "" is asked for as
    // the empty terminated text.
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const char* src = text.empty() ? "" : text.data();
    const int srcLength = text.empty() ? -1 : static_cast<int>(text.size());
    char buf[256];
    int n = LCMapStringA(LOCALE_USER_DEFAULT, flags, src, srcLength, buf, sizeof buf);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) RaiseLastOSError();
    n = LCMapStringA(LOCALE_USER_DEFAULT, flags, src, srcLength, nullptr, 0);
    if (n <= 0) RaiseLastOSError();
    std::string key(static_cast<size_t>(n), '\0');
    n = LCMapStringA(LOCALE_USER_DEFAULT, flags, src, srcLength, &key[0], n);
    if (n <= 0) RaiseLastOSError();
    key.resize(static_cast<size_t>(n));
    return key;
#else
    // The portable comparison folds ASCII letters and compares bytes: the folded text.
    std::string key = text;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return key;
#endif
}

void UBasicCont_Finalize() { TInitialItemHolder<std::string>::Release(); }
