// PackerLib.dll: the packer component's unit table, entry point and COM exports.
#include "UComModule.h"
#include "UOleSupport.h"
#include "UPacker.h"

namespace {

const TUnitEntry kUnits[] = {
    {"COM server support", ComServerSupport_Initialize, ComServerSupport_Finalize},
    {"UPacker", UPacker_Initialize, nullptr},
};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
