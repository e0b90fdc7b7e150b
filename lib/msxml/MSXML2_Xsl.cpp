// XSL transformation of configuration nodes: the stylesheet (free-threaded document,
// XSL template 3.0), a processor per transformation with the application's helper
// object when the stylesheet asks for it, output through an in-memory COM stream.
// Nothing is cached: every transformation parses its stylesheet anew.
#include "MSXML2_TLB_PREPARED.h"

#include "UComUtils.h"
#include "ULintraAccess.h"
#include "XSLHelperLib_h.h"

#include <objbase.h>

#include <cstring>

namespace {

const char kUnit[] = "MSXML2_TLB_PREPARED.cpp";
const char kHelperUnit[] = "libXSLHelper_TLB_Prepared.cpp";

const char kHelperDeclaration[] = "xmlns:HelpObj=\"urn:help-object\"";
const wchar_t kHelperNamespace[] = L"urn:help-object";
const wchar_t kHelperDefinition[] = L"<obj class=\"XSLHelper.XSLHelper\"/>";

// A VARIANT holding a new reference to an object, for the processor's properties.
void PutUnknown(Variant& v, IUnknown* unk) {
    VARIANT* p = v.Put();
    p->vt = VT_UNKNOWN;
    p->punkVal = unk;
    if (unk) unk->AddRef();
}

// Everything the stream received, as 8-bit text.
std::string StreamBytes(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    OleCheck(stream->Seek(zero, STREAM_SEEK_END, &end));
    OleCheck(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    if (!bytes.empty()) OleCheck(stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read));
    bytes.resize(read);
    return bytes;
}

// The processor's bytes as ANSI text. Output marked as Unicode by a byte-order mark
// (what the processor writes to a stream when the stylesheet names no encoding) is
// converted; read byte for byte it would be no text at all.
std::string OutputText(const std::string& bytes) {
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        if (!wide.empty()) std::memcpy(&wide[0], bytes.data() + 2, wide.size() * sizeof(wchar_t));
        return WideToAnsi(wide);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), nullptr, 0);
        std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
        if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), &wide[0], n);
        return WideToAnsi(wide);
    }
    return bytes;
}

}  // namespace

ComRef<IXSLTemplate> CreateXslTemplate(const std::string& xslText, bool preserveWhiteSpace) {
    ORVEL_ASSERT(!xslText.empty(), kUnit, __LINE__);
    ComRef<IXMLDOMDocument2> doc;
    OleCheck(CoCreateInstance(CLSID_OrvelFreeThreadedDOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IXMLDOMDocument2), doc.PutVoid()));
    OleCheck(doc->put_async(VARIANT_FALSE));
    OleCheck(doc->put_preserveWhiteSpace(preserveWhiteSpace ? VARIANT_TRUE : VARIANT_FALSE));
    BStr text(AnsiToWide(xslText));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->loadXML(text.Get(), &ok);
    if (FAILED(hr) || ok != VARIANT_TRUE) {
        SetErrorInfo(0, nullptr);
        throw MsxmlUtilsException(
            Format("Не удалось загрузить xml \"%s\". Возможно, он содержит ошибки.", xslText.c_str()));
    }
    ComRef<IXSLTemplate> tpl;
    OleCheck(CoCreateInstance(CLSID_OrvelXSLTemplate30, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXSLTemplate),
                              tpl.PutVoid()));
    ComRef<IXMLDOMNode> sheet = doc.Query<IXMLDOMNode>();
    OleCheck(tpl->putref_stylesheet(sheet.Get()));
    return tpl;
}

ComRef<IXSLProcessor> CreateXslProcessor(const std::string& xslText) {
    ORVEL_ASSERT(!xslText.empty(), kHelperUnit, __LINE__);
    ComRef<IXSLTemplate> tpl = CreateXslTemplate(xslText, false);
    ComRef<IXSLProcessor> processor;
    OleCheck(tpl->createProcessor(processor.Put()));
    if (xslText.find(kHelperDeclaration) != std::string::npos) {
        ComRef<ILintraFactory> factory = LintraFactoryIntf();
        if (!factory) throw Exception("CreateXslProcessor: the component factory is not available yet");
        BStr definition(kHelperDefinition);
        ComRef<IUnknown> object;
        OleCheck(factory->CreateObjectFromXMLStr(definition.Get(), object.Put()));
        // The application's XSL helper object, which stylesheets that declare
        // xmlns:HelpObj="urn:help-object" get under that namespace.
        ComRef<IXSLHelper> helper;
        OleCheck(object->QueryInterface(__uuidof(IXSLHelper), helper.PutVoid()));
        BStr ns(kHelperNamespace);
        OleCheck(processor->addObject(helper.Get(), ns.Get()));
    }
    return processor;
}

TXMLDocument TransformNode(IXSLProcessor* processor, IXMLDOMNode* input) {
    ORVEL_ASSERT(processor != nullptr, kHelperUnit, __LINE__);
    ORVEL_ASSERT(input != nullptr, kHelperUnit, __LINE__);
    Variant in;
    PutUnknown(in, input);
    OleCheck(processor->put_input(in.Ref()));
    // The stream owns its memory, released with the last reference.
    ComRef<IStream> stream;
    OleCheck(CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()));
    Variant out;
    PutUnknown(out, stream.Get());
    OleCheck(processor->put_output(out.Ref()));
    VARIANT_BOOL done = VARIANT_FALSE;
    OleCheck(processor->transform(&done));
    TXMLDocument result = LoadDOMDocumentFromString(OutputText(StreamBytes(stream.Get())));
    OleCheck(result->put_preserveWhiteSpace(VARIANT_FALSE));
    return result;
}

TXMLDocument TransformByXslText(IXMLDOMNode* node, const std::string& xslText) {
    ComRef<IXSLProcessor> processor = CreateXslProcessor(xslText);
    return TransformNode(processor.Get(), node);
}

TXMLDocument TransformByXslFile(IXMLDOMNode* node, const std::string& alias) {
    // The stylesheet file is read anew each time, not through the document cache.
    TXMLDocument sheet = LoadDOMDocumentFromFile(FileSpecByAlias(alias));
    return TransformByXslText(node, NodeXml(sheet.Get()));
}
