#include "UWebSource.h"

#include "UDist.h"
#include "UStream.h"
#include "UStrUtils.h"
#include "USysUtils.h"

#include <chrono>
#include <cstdio>

namespace {

using TClock = std::chrono::steady_clock;

std::string Utf8Of(const std::string& ansi) {
    const std::wstring wide = AnsiToWide(ansi);
    if (wide.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The size and last-write time of a local file, as text.
std::string IdentityText(const TFolderEntry& entry) {
    return Format("%lu:%lu:%lu:%lu", static_cast<unsigned long>(static_cast<uint64_t>(entry.Size) >> 32),
                  static_cast<unsigned long>(entry.Size & 0xFFFFFFFF), entry.LastWrite.dwHighDateTime,
                  entry.LastWrite.dwLowDateTime);
}

std::string QueryHeader(HINTERNET request, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, &value[0], &size, WINHTTP_NO_HEADER_INDEX))
        return std::string();
    value.resize(size / sizeof(wchar_t));
    return WideToAnsi(value);
}

// The parts of an absolute http(s) address; false for anything else.
struct TAddress {
    bool Secure = false;
    std::wstring Host;
    INTERNET_PORT Port = 0;
    std::wstring Path;  // with its query
};
bool CrackUrl(const std::string& url, TAddress& parts) {
    const std::wstring wide = AnsiToWide(url);
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof c;
    c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c)) return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    parts.Secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.Host.assign(c.lpszHostName, c.dwHostNameLength);
    parts.Port = c.nPort;
    parts.Path.assign(c.lpszUrlPath, c.dwUrlPathLength);
    if (c.lpszExtraInfo) parts.Path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
    if (parts.Path.empty()) parts.Path = L"/";
    return !parts.Host.empty();
}

// Where a redirect from url to location leads ("" when it leaves http(s)).
std::string Redirected(const std::string& url, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    const size_t hostEnd = url.find('/', url.find("://") + 3);
    const std::string origin = hostEnd == std::string::npos ? url : url.substr(0, hostEnd);
    if (!location.empty() && location[0] == '/') return origin + location;
    const size_t lastSlash = url.rfind('/');
    return url.substr(0, lastSlash + 1) + location;
}

// Milliseconds left until deadline (at least 1).
int MsLeft(TClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left < 1 ? 1 : static_cast<int>(left);
}

std::string SystemText(DWORD err) {
    // WinHTTP's own codes have their texts in its module.
    char buf[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleA("winhttp.dll"), err, 0, buf, sizeof buf, nullptr);
    std::string text = n ? std::string(buf, n) : SysErrorMessage(err);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return Format("%s (%lu)", text.c_str(), err);
}

}  // namespace

std::string EncodeUrlPath(const std::string& relPath) {
    std::string out;
    for (const unsigned char c : Utf8Of(relPath)) {
        if (c == '\\' || c == '/')
            out += '/';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += Format("%%%02X", c);
    }
    return out;
}

TWebSource::TWebSource(const std::string& url) : FUrl(url) {
    while (!FUrl.empty() && FUrl.back() == '/') FUrl.pop_back();
    // The system's proxy settings: those of the user where the platform can read them,
    // else the machine's own WinHTTP settings.
    FSession.Reset(WinHttpOpen(L"OrvelLib", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!FSession)
        FSession.Reset(WinHttpOpen(L"OrvelLib", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
}

std::string TWebSource::Locate(const std::string& relPath) const { return UrlOf(EncodeUrlPath(relPath)); }

TSourceFetch TWebSource::Fetch(const std::string& relPath, const std::string& local, bool conditional,
                               int64_t sizeLimit, double limit) {
    TSourceFetch fetch;
    const auto deadline = TClock::now() + std::chrono::milliseconds(static_cast<int64_t>(limit * 86400000.0));
    const std::string key = EncodeUrlPath(relPath);
    std::string url = UrlOf(key);
    auto fail = [&](const std::string& text) -> TSourceFetch {
        fetch.Outcome = TCopyOutcome::Failed;
        fetch.ErrorText =
            Format("Не удалось скопировать файл \"%s\" в \"%s\": %s", url.c_str(), local.c_str(), text.c_str());
        fetch.Temp.reset();
        return std::move(fetch);
    };
    auto systemFailure = [&](const char* step) -> TSourceFetch {
        const DWORD err = GetLastError();
        // Wine's WinHTTP reports a read past its time-out as the socket's own code.
        if (err == ERROR_WINHTTP_TIMEOUT || err == WSAETIMEDOUT) {
            fetch.Outcome = TCopyOutcome::TimedOut;
            fetch.Temp.reset();
            return std::move(fetch);
        }
        return fail(Format("%s: %s", step, SystemText(err).c_str()));
    };
    if (!FSession) return systemFailure("WinHttpOpen");
    TWebValidators known;
    const bool haveValidators = conditional && KnownValidators(local, known);
    const std::string &etag = known.ETag, &lastModified = known.LastModified, &kept = known.IndexEntry;
    std::string indexEntry;
    if (FIndexed && relPath != kDistIndexName) {
        const auto entry = FIndex.find(key);
        if (entry != FIndex.end()) {
            indexEntry = entry->second;
            if (haveValidators && kept == indexEntry) {
                fetch.Outcome = TCopyOutcome::Current;
                return fetch;
            }
        } else if (key.size() > 4 && key.compare(key.size() - 4, 4, ".sig") == 0 &&
                   FIndex.count(key.substr(0, key.size() - 4))) {
            // The index lists the distributive and not a side file: the release has none.
            fetch.Outcome = TCopyOutcome::Missing;
            return fetch;
        }
        // A file the index does not list (an index older than the registry, say, in a
        // cache) is asked for all the same.
    }
    const std::string indexLine = indexEntry.empty() ? std::string() : "index=" + indexEntry + "\n";

    for (int redirects = 0;; ++redirects) {
        TAddress parts;
        if (!CrackUrl(url, parts)) return fail("адрес не http(s)");
        TInternetHandle connect(WinHttpConnect(FSession.Get(), parts.Host.c_str(), parts.Port, 0));
        if (!connect) return systemFailure("WinHttpConnect");
        TInternetHandle request(WinHttpOpenRequest(connect.Get(), L"GET", parts.Path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                                       (parts.Secure ? WINHTTP_FLAG_SECURE : 0)));
        if (!request) return systemFailure("WinHttpOpenRequest");
        // Redirects are ours to follow: few, and only to http(s).
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
        const int left = MsLeft(deadline);
        WinHttpSetTimeouts(request.Get(), left, left, left, left);
        std::wstring headers;
        if (haveValidators) {
            if (!etag.empty()) headers += L"If-None-Match: " + AnsiToWide(etag) + L"\r\n";
            if (!lastModified.empty()) headers += L"If-Modified-Since: " + AnsiToWide(lastModified) + L"\r\n";
        }
        if (!WinHttpSendRequest(request.Get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return systemFailure("WinHttpSendRequest");
        if (!WinHttpReceiveResponse(request.Get(), nullptr)) return systemFailure("WinHttpReceiveResponse");
        const int status = std::atoi(QueryHeader(request.Get(), WINHTTP_QUERY_STATUS_CODE).c_str());
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            const std::string location = QueryHeader(request.Get(), WINHTTP_QUERY_LOCATION);
            if (redirects >= kMaxRedirects) return fail(Format("больше %d перенаправлений", kMaxRedirects));
            const std::string next = Redirected(url, location);
            TAddress check;
            if (location.empty() || !CrackUrl(next, check))
                return fail(Format("перенаправление на \"%s\" не по http(s)", location.c_str()));
            url = next;
            continue;
        }
        if (status == 304 && haveValidators) {
            fetch.Outcome = TCopyOutcome::Current;
            // The entry it is current under, so that the next start-up needs no request.
            if (!indexLine.empty())
                Kept(relPath, local, "etag=" + etag + "\nlast-modified=" + lastModified + "\n" + indexLine);
            return fetch;
        }
        if (status == 404 || status == 410) {
            fetch.Outcome = TCopyOutcome::Missing;
            return fetch;
        }
        if (status != 200) return fail(Format("сервер ответил %d", status));

        const std::string lengthText = QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH);
        const int64_t length = lengthText.empty() ? -1 : std::atoll(lengthText.c_str());
        if (sizeLimit >= 0 && length > sizeLimit) {
            fetch.Outcome = TCopyOutcome::TooLarge;
            return fetch;
        }
        try {
            CheckDirAccess(ExtractFilePath(local));
            fetch.Temp = std::make_unique<TFileReplacer>(local, TDistPacker::kRestoreTempSuffix);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        std::vector<char> buf(256 * 1024);
        int64_t total = 0;
        for (;;) {
            if (TClock::now() >= deadline) {
                fetch.Outcome = TCopyOutcome::TimedOut;
                fetch.Temp.reset();
                return fetch;
            }
            WinHttpSetTimeouts(request.Get(), MsLeft(deadline), MsLeft(deadline), MsLeft(deadline), MsLeft(deadline));
            DWORD got = 0;
            if (!WinHttpReadData(request.Get(), buf.data(), static_cast<DWORD>(buf.size()), &got))
                return systemFailure("WinHttpReadData");
            if (got == 0) break;
            total += got;
            if (sizeLimit >= 0 && total > sizeLimit) {
                fetch.Outcome = TCopyOutcome::TooLarge;
                fetch.Temp.reset();
                return fetch;
            }
            fetch.Temp->Stream().Write(buf.data(), got);
        }
        if (length >= 0 && total != length)
            return fail(Format("получено %lld байт из %lld, объявленных сервером", static_cast<long long>(total),
                               static_cast<long long>(length)));
        fetch.Temp->Stream().SetPosition(0);
        fetch.Outcome = TCopyOutcome::Copied;
        fetch.Stamp = "etag=" + QueryHeader(request.Get(), WINHTTP_QUERY_ETAG) +
                      "\nlast-modified=" + QueryHeader(request.Get(), WINHTTP_QUERY_LAST_MODIFIED) + "\n" + indexLine;
        return fetch;
    }
}

void TWebSource::Kept(const std::string& relPath, const std::string& local, const std::string& stamp) {
    (void)relPath;
    const std::string file = local + kValidatorsSuffix;
    TWebValidators v;
    try {
        // Whoever put local in place (or found it current) told the local looks of it.
        const TFolderEntry* mine = FLocal.Look(local);
        if (stamp.empty() || !mine || !mine->Plain()) {
            DeleteFileA(file.c_str());
        } else {
            const std::string bytes = stamp + "local=" + IdentityText(*mine) + "\n";
            WriteFileAtomic(file, bytes);
            ParseValidatorsFile(bytes, v);
        }
    } catch (const std::exception&) {
        // Without validators the next start-up fetches the file whole: slower, never wrong.
        DeleteFileA(file.c_str());
        v = TWebValidators();
    }
    FLocal.Refresh(file);
    LoadSummary();
    if (v.Local.empty())
        FSummary.erase(local);
    else
        FSummary[local] = v;
    FSummaryChanged = true;
}

bool TWebSource::KnownValidators(const std::string& local, TWebValidators& v) {
    const TFolderEntry* mine = FLocal.Look(local);
    if (!mine || !mine->Plain()) return false;
    const std::string identity = IdentityText(*mine);
    LoadSummary();
    const auto entry = FSummary.find(local);
    if (entry != FSummary.end() && entry->second.Local == identity) {
        v = entry->second;
        return true;
    }
    // Not (or no longer) in the summary: the copy's own file, written with it.
    const std::string file = local + kValidatorsSuffix;
    if (!FLocal.Look(file)) return false;
    TWebValidators read;
    try {
        if (!ParseValidatorsFile(ReadFileBytes(file), read) || read.Local != identity) return false;
    } catch (const std::exception&) {
        return false;
    }
    FSummary[local] = read;
    FSummaryChanged = true;
    v = read;
    return true;
}

void TWebSource::LoadSummary() {
    if (FSummaryLoaded) return;
    FSummaryLoaded = true;
    FSummaryFile = GetDefaultDistDir() + ".dist\\" + kValidatorsSummary;
    std::string bytes;
    try {
        if (!FLocal.Look(FSummaryFile)) return;
        bytes = ReadFileBytes(FSummaryFile);
    } catch (const std::exception&) {
        return;
    }
    // A summary that is not whole is not used at all: each copy's own file is read.
    TValidatorSummary read;
    if (ParseValidatorSummary(bytes, read)) FSummary = std::move(read);
}

void TWebSource::Finish() {
    if (!FSummaryChanged) return;
    FSummaryChanged = false;
    const std::string text = FormatValidatorSummary(FSummary);
    try {
        WriteFileAtomic(FSummaryFile, text);
    } catch (const std::exception&) {
        // The next start-up reads each copy's own file: slower, never wrong.
    }
    FLocal.Refresh(FSummaryFile);
}

TWebSource::~TWebSource() {
    // A source given up on a failure is ended while that failure unwinds: the summary is
    // only a hint, and nothing may leave a destructor.
    try {
        Finish();
    } catch (...) {}
}

void TWebSource::UseIndex(const std::string* bytes) {
    FIndexed = bytes && ParseDistIndex(*bytes, FIndex);
    if (!FIndexed) FIndex.clear();
}
