// The XSL helper component (XSLHelper.dll) created through the factory from its registry
// entry, called late-bound as a stylesheet's processor calls it, and handed to the
// processor for stylesheets that declare it.
#include "LintraLib_TLB_PREPARED.h"
#include "MSXML2_TLB_PREPARED.h"
#include "TestSupport.h"
#include "XmlTestSupport.h"
#include "XSLHelperLib_h.h"
#include "UComUtils.h"

#include <gtest/gtest.h>

#include <vector>

using testsupport::Cp1251;
using testsupport::Raised;
using testsupport::Root;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A published factory whose registry holds the helper component under "XSLHelper" and
// the loader's version.
struct HelperApp {
    TempDir dir;
    HelperApp() {
        // The loader version is read from "loader.ini" beside the executable.
        std::string loader = testsupport::ExeDir() + "loader.ini";
        if (GetFileAttributesA(loader.c_str()) == INVALID_FILE_ATTRIBUTES) WriteFile(loader, "[Loader]\r\n");
        WriteFile(dir.File("registry.xml"),
                  "<application><lintra id=\"LintraRegistry\">"
                  "<file alias=\"XSLHelper\">" +
                      testsupport::BuiltFile(XSLHELPER_DLL) +
                      "</file>"
                      "<file ver=\"7.1.0.12\" no-check-dist=\"1\">" +
                      loader +
                      "</file>"
                      "</lintra></application>");
        LintraFactory("<mount src=\"" + dir.File("registry.xml") + "\"/>");
    }
    // The helper as the processor gets it: its dispatch interface.
    ComRef<IDispatch> Helper(const std::string& definition = "<obj class=\"XSLHelper.XSLHelper\"/>") {
        ComRef<IUnknown> obj;
        BStr xml(AnsiToWide(definition));
        OleCheck(LintraFactory()->CreateObjectFromXMLStr(xml.Get(), obj.Put()));
        ComRef<IDispatch> d;
        OleCheck(obj->QueryInterface(__uuidof(IXSLHelper), d.PutVoid()));
        return d;
    }
};

// The arguments of a late-bound call, in the reverse order Invoke takes them. The
// strings are made first, so a conversion that throws leaves nothing behind; only then
// do the variants take them over.
struct TArgs {
    std::vector<VARIANT> V;
    explicit TArgs(const std::vector<std::string>& args) {
        std::vector<BStr> texts;
        texts.reserve(args.size());
        for (auto it = args.rbegin(); it != args.rend(); ++it) texts.push_back(BStr::Attach(AnsiToBstr(*it)));
        V.resize(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            VariantInit(&V[i]);
            V[i].vt = VT_BSTR;
            V[i].bstrVal = texts[i].Detach();
        }
    }
    ~TArgs() {
        for (VARIANT& x : V) VariantClear(&x);
    }
};

// A late-bound call by name with string arguments; the result as a VARIANT.
void Call(IDispatch* d, const wchar_t* name, const std::vector<std::string>& args, Variant& result) {
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    OleCheck(d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id));
    TArgs v(args);
    DISPPARAMS params = {v.V.empty() ? nullptr : v.V.data(), nullptr, static_cast<UINT>(v.V.size()), 0};
    EXCEPINFO excep = {};
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(), &excep, nullptr);
    BStr desc = BStr::Attach(excep.bstrDescription), src = BStr::Attach(excep.bstrSource),
         help = BStr::Attach(excep.bstrHelpFile);
    if (hr == DISP_E_EXCEPTION) throw Exception(BstrToAnsi(desc.Get()));
    OleCheck(hr);
}

std::string Text(IDispatch* d, const wchar_t* name, const std::vector<std::string>& args = {}) {
    Variant r;
    Call(d, name, args, r);
    EXPECT_EQ(VT_BSTR, r.Ref().vt);
    return r.Ref().vt == VT_BSTR ? BstrToAnsi(r.Ref().bstrVal) : std::string();
}

}  // namespace

TEST(XslHelper, MethodsLateBound) {
    HelperApp app;
    WriteFile(app.dir.File("user.ini"), Cp1251(u8"[User]\r\nLogin=петров\r\n"));
    WriteFile(app.dir.File("present.txt"), "x");
    // The definition's base path is where relative names resolve.
    ComRef<IDispatch> h = app.Helper("<obj class=\"XSLHelper.XSLHelper\" base-path=\"" + app.dir.Path() + "\"/>");
    EXPECT_EQ(Cp1251(u8"вход: петров"), Text(h.Get(), L"ExpandVars", {Cp1251(u8"вход: ${user.ini:User\\Login}")}));
    EXPECT_EQ("plain", Text(h.Get(), L"ExpandVars", {"plain"}));
    EXPECT_EQ(Cp1251(u8"ПРИВЕТ, ЁЖ Ї"), Text(h.Get(), L"UpperCase", {Cp1251(u8"привет, ёж ї")}));
    EXPECT_EQ(Cp1251(u8"привет, ёж abc"), Text(h.Get(), L"LowerCase", {Cp1251(u8"ПРИВЕТ, ЁЖ ABC")}));
    EXPECT_EQ("7.1.0.12", Text(h.Get(), L"LoaderVersion"));
    for (auto c : {std::make_pair("present.txt", VARIANT_TRUE), std::make_pair("absent.txt", VARIANT_FALSE),
                   std::make_pair("", VARIANT_FALSE)}) {
        Variant r;
        Call(h.Get(), L"FileExists", {c.first}, r);
        ASSERT_EQ(VT_BOOL, r.Ref().vt);
        EXPECT_EQ(c.second, r.Ref().boolVal) << c.first;
    }
    // An error inside reaches the caller with its message.
    WriteFile(app.dir.File("bad.ini"), "[S]\r\nK=${x}\r\n");
    EXPECT_EQ("SubstIniVars: \"${x}\" - ini value cannot include vars",
              Raised([&] { Text(h.Get(), L"ExpandVars", {"${bad.ini:S\\K}"}); }));
}

TEST(XslHelper, ProcessorGetsTheHelperForTheExactDeclaration) {
    HelperApp app;
    const std::string sheet =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:HelpObj=\"urn:help-object\"><xsl:output encoding=\"windows-1251\"/>"
        "<xsl:template match=\"/a\"><b v=\"{HelpObj:UpperCase(string(@v))}\"/></xsl:template></xsl:stylesheet>";
    TXMLDocument in = LoadDOMDocumentFromString(Cp1251(u8"<a v=\"ёлка\"/>"));
    std::string refusal;
    try {
        TXMLDocument out = TransformByXslText(Root(in).Get(), sheet);
        EXPECT_EQ(Cp1251(u8"ЁЛКА"), GetNodeValue(Root(out).Get(), "@v"));
    } catch (const Exception& e) {
        refusal = e.Message();
    }
    if (!refusal.empty()) {
        // The platform's processor takes no extension objects: its refusal comes back
        // unchanged, after the helper was made (a missing helper would fail earlier).
        EXPECT_EQ(Raised([] { OleCheck(E_NOTIMPL); }), refusal);
        ASSERT_TRUE(testsupport::RunningOnWine()) << refusal;
        GTEST_SKIP() << "Wine: IXSLProcessor::addObject is not implemented (" << refusal << ")";
    }
}
