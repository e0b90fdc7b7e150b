// The shared copy from a web server: a real nginx (and a server of faults) that
// web-source.sh starts on loopback ports and names in the environment:
//   ORVEL_WEB_ROOT     the folder nginx serves (Wine path)
//   ORVEL_WEB_URL      its address
//   ORVEL_WEB_LOG      its access log ("$status $body_bytes_sent $method $uri ...")
//   ORVEL_WEB_TLS_URL  the same folder over https with a self-signed certificate
//   ORVEL_WEB_FAULTS   the fault server's address (/stall, /cut)
//   ORVEL_WEB_DOWN     an address where nothing listens
// Run only by that script: without it the tests fail, they never pass by skipping.
#include "SharedCopyFixture.h"
#include "ULintraSharedCopy.h"
#include "UDistIndex.h"
#include "UWebSource.h"

#include <wincrypt.h>

#include <sstream>
#include <vector>

using namespace sharedcopytest;

namespace {

std::string Env(const char* name) {
    char buf[4096];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

// One line of the access log.
struct TLogLine {
    int Status = 0;
    long long Bytes = 0;
    std::string Uri;
};

class WebSource : public TSharedCopyTest {
protected:
    WebSource() : FRoot(Env("ORVEL_WEB_ROOT")), FUrl(Env("ORVEL_WEB_URL")), FLog(Env("ORVEL_WEB_LOG")) {
        EXPECT_FALSE(FRoot.empty() || FUrl.empty() || FLog.empty()) << "run by web-source.sh";
    }
    ~WebSource() override { TempDir::RemoveTree(FRoot + "\\.dist\\" + FRel); }
    // Publishes the distributive of f with content (and its side file, when given).
    void Publish(const TDistFile& f, const std::string& content) {
        WriteWithFolders(SharedDist(FRoot, f), DistBytes(f, content));
    }
    // The start-up against url; the access log lines it caused.
    std::vector<TLogLine> StartUp(const std::string& url) { return StartUp(url, kFiles); }
    template <size_t N>
    std::vector<TLogLine> StartUp(const std::string& url, const TDistFile (&list)[N]) {
        const size_t mark = LogSize();
        EXPECT_EQ("", InitWith(SharedElement(url), list));
        return LogSince(mark);
    }
    size_t LogSize() const { return FileExistsA(FLog) ? ReadFile(FLog).size() : 0; }
    std::vector<TLogLine> LogSince(size_t mark) const {
        std::vector<TLogLine> lines;
        std::istringstream in(ReadFile(FLog).substr(mark));
        for (std::string line; std::getline(in, line);) {
            TLogLine l;
            std::string method;
            std::istringstream fields(line);
            fields >> l.Status >> l.Bytes >> method >> l.Uri;
            lines.push_back(l);
        }
        return lines;
    }
    static std::string Line(const char* utf8Format, const std::string& a, const std::string& b = std::string()) {
        return StrToOem(Format(Cp1251(utf8Format).c_str(), a.c_str(), b.c_str()));
    }
    // Publishes each file with content + its name, and an index of them.
    TDistIndex PublishIndexed(const std::string& content) {
        TDistIndex index;
        for (const TDistFile& f : kFiles) {
            Publish(f, content + f.File);
            index[EncodeUrlPath(FRel + f.File + "." + f.Ver + ".dist")] = "100 aa";
        }
        testsupport::WriteFile(FRoot + "\\.dist\\index.txt", FormatDistIndex(index));
        return index;
    }
    std::string Url(const TDistFile& f) const {
        return FUrl + "/.dist/" + EncodeUrlPath(FRel + f.File + "." + f.Ver + ".dist");
    }

    std::string FRoot, FUrl, FLog;
};

std::string Dump(const std::vector<TLogLine>& lines) {
    std::string s;
    for (const TLogLine& l : lines) s += std::to_string(l.Status) + " " + std::to_string(l.Bytes) + " " + l.Uri + "\n";
    return s;
}

}  // namespace

// A release copied, then a start-up at which nothing changed: every request is answered
// without a body (304, or 404 for a side file the source never had), nothing is copied
// and the lines say the local copies are current. A distributive re-packed at the same
// version (new bytes: nginx's validators change) is then copied again.
TEST_F(WebSource, ReleaseSteadyStateAndARepackedDistributive) {
    for (const TDistFile& f : kFiles) Publish(f, std::string("release of ") + f.File);
    std::vector<TLogLine> first = StartUp(FUrl);
    ASSERT_TRUE(FileExistsA(LocalDist(kFiles[2]))) << Output() << Dump(first);
    for (const TDistFile& f : kFiles) {
        EXPECT_EQ(DistBytes(f, std::string("release of ") + f.File), ReadFile(LocalDist(f))) << f.File;
        EXPECT_NE(std::string::npos, Output().find(CopyLine(Url(f), LocalDist(f)))) << Output();
    }
    int bodies = 0;
    for (const TLogLine& l : first) bodies += l.Status == 200;
    EXPECT_EQ(3, bodies) << Dump(first);

    std::vector<TLogLine> steady = StartUp(FUrl);
    ASSERT_FALSE(steady.empty());
    for (const TLogLine& l : steady) {
        EXPECT_TRUE(l.Status == 304 || l.Status == 404) << Dump(steady);
        if (l.Status == 304) {
            EXPECT_EQ(0, l.Bytes) << Dump(steady);
        }
    }
    EXPECT_EQ(std::string::npos, Output().find(StrToOem(Cp1251(u8"Копируем")))) << Output();
    EXPECT_NE(std::string::npos, Output().find(Line(u8"Локальная копия \"%s\" совпадает с \"%s\": не копируем",
                                                    LocalDist(kFiles[0]), Url(kFiles[0]))))
        << Output();

    Sleep(1100);  // nginx's validators carry whole seconds
    Publish(kFiles[2], "release of c.txt, packed again");
    StartUp(FUrl);
    EXPECT_EQ(DistBytes(kFiles[2], "release of c.txt, packed again"), ReadFile(LocalDist(kFiles[2])));
}

// A 404 for the first file is a file the source lacks: skipped, and the next files are
// still copied.
TEST_F(WebSource, MissingFileIsSkippedAndTheNextFilesAreCopied) {
    for (size_t i = 1; i < 3; ++i) Publish(kFiles[i], "next");
    const std::vector<TLogLine> log = StartUp(FUrl);
    EXPECT_NE(std::string::npos,
              Output().find(Line(u8"В источнике нет файла \"%s\": \"%s\" не обновляется, копируем следующие",
                                 Url(kFiles[0]), LocalDist(kFiles[0]))))
        << Output();
    for (size_t i = 1; i < 3; ++i) EXPECT_EQ(DistBytes(kFiles[i], "next"), ReadFile(LocalDist(kFiles[i])));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(404, log[1].Status) << Dump(log);
}

// With an index (as distpack publish writes it last), a start-up at which nothing changed
// makes one request, answered without a body; an index whose entry for one file changed
// costs that file's conditional request and no more.
TEST_F(WebSource, IndexMakesASteadyStartUpOneRequest) {
    TDistIndex index = PublishIndexed("indexed ");
    StartUp(FUrl);
    for (const TDistFile& f : kFiles) EXPECT_TRUE(FileExistsA(LocalDist(f))) << f.File << Output();
    std::vector<TLogLine> steady = StartUp(FUrl);
    ASSERT_EQ(1u, steady.size()) << Dump(steady);
    EXPECT_EQ(304, steady[0].Status) << Dump(steady);
    EXPECT_EQ(0, steady[0].Bytes);

    Sleep(1100);  // nginx's validators carry whole seconds
    index[EncodeUrlPath(FRel + "c.txt.2.0.0.0.dist")] = "100 bb";
    testsupport::WriteFile(FRoot + "\\.dist\\index.txt", FormatDistIndex(index));
    std::vector<TLogLine> changed = StartUp(FUrl);
    ASSERT_EQ(2u, changed.size()) << Dump(changed);
    EXPECT_EQ(200, changed[0].Status) << Dump(changed);  // the index
    EXPECT_EQ(304, changed[1].Status) << Dump(changed);  // c.txt: its bytes are the same
    DeleteFileA((FRoot + "\\.dist\\index.txt").c_str());
}

// The validators of every local copy come from one summary, written after a start-up that
// copied, so a steady start-up reads no file per copy. The summary is only a hint: missing
// or not whole, each copy's own validators file is read (a steady start-up is still one
// request) and the summary is written whole again; an entry never stands for a local copy
// changed since, which is fetched.
TEST_F(WebSource, ValidatorsSummaryIsOnlyAHint) {
    PublishIndexed("summed ");
    StartUp(FUrl);
    ASSERT_TRUE(FileExistsA(Summary())) << Output();
    const std::string whole = ReadFile(Summary());
    for (const TDistFile& f : kFiles) EXPECT_NE(std::string::npos, whole.find(LocalDist(f) + "\t")) << whole;

    const struct {
        const char* Name;
        std::string Bytes;  // "": no summary
    } cases[] = {
        {"whole", whole},
        {"missing", ""},
        {"cut short", whole.substr(0, whole.size() - 7)},
        {"no summary at all", "etag=\"1\"\nlocal=1:2:3:4\n"},
        {"a line of another form", whole + "x\ty\n"},
        {"an entry without validators", whole + LocalDist(kFiles[0]) + "\t\t\t100 aa\t0:1:2:3\n"},
    };
    for (const auto& c : cases) {
        if (c.Bytes.empty())
            DeleteFileA(Summary().c_str());
        else
            testsupport::WriteFile(Summary(), c.Bytes);
        const std::vector<TLogLine> steady = StartUp(FUrl);
        ASSERT_EQ(1u, steady.size()) << c.Name << "\n" << Dump(steady) << Output();
        EXPECT_EQ(304, steady[0].Status) << c.Name;
        EXPECT_EQ(whole, ReadFile(Summary())) << c.Name;
    }

    // A local copy changed since its entry was written: fetched, whatever the summary says.
    testsupport::WriteFile(LocalDist(kFiles[0]), "changed here");
    const std::vector<TLogLine> changed = StartUp(FUrl);
    ASSERT_EQ(2u, changed.size()) << Dump(changed);
    EXPECT_EQ(200, changed[1].Status) << Dump(changed);
    EXPECT_EQ(DistBytes(kFiles[0], "summed a.txt"), ReadFile(LocalDist(kFiles[0])));
    DeleteFileA((FRoot + "\\.dist\\index.txt").c_str());
}

// Sources that do not answer as they should: the start-up goes on within the time limit,
// the first file's copy line and one line of why, no copy after it, and the good local
// distributive stays as it was.
TEST_F(WebSource, UnreachableSourcesEndCopyingWithTheirLine) {
    const std::string faults = Env("ORVEL_WEB_FAULTS");
    const struct {
        const char* name;
        std::string url;
        std::string why;  // in the line after the copy line
    } cases[] = {
        {"down", Env("ORVEL_WEB_DOWN"), "(12029)"},
        {"503", FUrl + "/down503", Cp1251(u8"сервер ответил 503")},
        {"stalls after its headers", faults + "/stall",
         Cp1251(u8"Копирование прервано из-за превышения лимита ожидания (2 сек)")},
        {"cut body", faults + "/cut", Cp1251(u8"получено 10 байт из 100000")},
        {"redirect loop", FUrl + "/loop", Cp1251(u8"больше 3 перенаправлений")},
        {"self-signed certificate", Env("ORVEL_WEB_TLS_URL"), "WinHttpSendRequest:"},
    };
    const std::string good = DistBytes(kFiles[0], "good local");
    for (const auto& c : cases) {
        WriteWithFolders(LocalDist(kFiles[0]), good);
        for (const TDistFile& f : kFiles) Publish(f, "published");  // what a working source would give
        EXPECT_EQ("", InitWith(SharedElement(c.url, "0:00:02"))) << c.name;
        const std::string out = Output();
        // The first request is the source's index.
        const std::string first =
            CopyLine(c.url + "/.dist/index.txt", ParentOf(testsupport::ExeDir()) + ".dist\\index.txt");
        ASSERT_EQ(0u, out.find(first)) << c.name << "\n" << out;
        const std::string why = out.substr(first.size());
        EXPECT_NE(std::string::npos, why.find(StrToOem(c.why))) << c.name << "\n" << why;
        EXPECT_EQ(why.size() - 2, why.find("\r\n")) << c.name << ": one line, and no copy after it\n" << why;
        EXPECT_TRUE(ReadFile(LocalDist(kFiles[0])) == good) << c.name;
        EXPECT_TRUE(distfixture::RestoreTemps(LocalDist(kFiles[0])).empty()) << c.name;
        EXPECT_EQ(3, FileCount(FFactory.Get())) << c.name;
    }
}

// A body that does not verify never replaces the local pair.
TEST_F(WebSource, BodyThatFailsVerificationLeavesTheLocalPair) {
    const std::string good = DistBytes(kFiles[0], "good local");
    WriteWithFolders(LocalDist(kFiles[0]), good);
    std::string forged = DistBytes(kFiles[0], "forged release");
    forged[forged.size() / 2] ^= 1;
    WriteWithFolders(SharedDist(FRoot, kFiles[0]), forged);
    StartUp(FUrl);
    EXPECT_NE(std::string::npos, Output().find(StrToOem(Cp1251(u8"\" не принят, \"")))) << Output();
    EXPECT_TRUE(ReadFile(LocalDist(kFiles[0])) == good);
    EXPECT_TRUE(distfixture::RestoreTemps(LocalDist(kFiles[0])).empty());
}

// A file with a Cyrillic name: its address is the UTF-8 of its path, percent-encoded,
// and nginx finds it under that name.
TEST_F(WebSource, CyrillicPath) {
    static const std::string name = Cp1251(u8"Отчёт за год.txt");
    const TDistFile files[] = {{name.c_str(), "3.0.0.0"}};
    Publish(files[0], "cyrillic");
    const std::vector<TLogLine> log = StartUp(FUrl, files);
    EXPECT_EQ(DistBytes(files[0], "cyrillic"), ReadFile(LocalDist(files[0]))) << Output() << Dump(log);
    ASSERT_EQ(3u, log.size()) << Dump(log);  // the index, the distributive, its side file
    EXPECT_EQ(200, log[1].Status) << Dump(log);
    EXPECT_NE(std::string::npos, log[1].Uri.find("%D0%9E%D1%82%D1%87%D1%91%D1%82%20%D0%B7%D0%B0")) << log[1].Uri;
}

// The same https server once its certificate is trusted (added to the user's root store,
// as an administrator would add a company's authority): the copy goes through. Wine's
// WinHTTP refuses it all the same (12157, a failed secure channel, before any request
// reaches the server): that answer is reported as the platform's gap, as a skip.
TEST_F(WebSource, TrustedCertificateIsAccepted) {
    const std::string der = ReadFile(Env("ORVEL_WEB_TLS_CERT_DER"));
    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    ASSERT_TRUE(store);
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 &added));
    for (const TDistFile& f : kFiles) Publish(f, "over https");
    EXPECT_EQ("", InitWith(SharedElement(Env("ORVEL_WEB_TLS_URL"))));
    const std::string out = Output();
    CertDeleteCertificateFromStore(added);  // frees the context too
    CertCloseStore(store, 0);
    if (!FileExistsA(LocalDist(kFiles[0])) && out.find("WinHttpSendRequest:  (12157)") != std::string::npos)
        GTEST_SKIP() << "Wine gap: a certificate in the root store is not trusted by WinHTTP: " << out;
    EXPECT_TRUE(FileExistsA(LocalDist(kFiles[0]))) << out;
}
