// XSLHelper.dll: the XSL helper component's unit table, entry point and COM exports.
// The library shares the process's factory (it never creates one of its own first:
// the factory that created the helper is published already).
#include "LintraLib_TLB_PREPARED.h"
#include "UComModule.h"
#include "ULintraUnits.h"
#include "UOleSupport.h"
#include "libXSLHelper_TLB_Prepared.h"

namespace {

void XSLHelperStart() { XSLHelper_Initialize(&GetLoaderVersion); }

const TUnitEntry kXSLHelperUnits[] = {
    {"libXSLHelper_TLB_Prepared", XSLHelperStart, nullptr},
};

const TUnitList kUnits[] = {kComServerUnits, kLintraUnits, kXSLHelperUnits};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
