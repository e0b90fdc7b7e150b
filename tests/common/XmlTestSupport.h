// Test helpers over the XML services (for the suites that link them).
#pragma once

#include "MSXML2_TLB_PREPARED.h"

namespace testsupport {

// The document's root element (empty for a document without one).
inline TXMLNode Root(const TXMLDocument& doc) {
    ComRef<IXMLDOMElement> e;
    doc->get_documentElement(e.Put());
    return e.Query<IXMLDOMNode>();
}

}  // namespace testsupport
