// PackerLib.dll: the packer component's unit table, entry point and COM exports.
#include "UComModule.h"
#include "UOleSupport.h"
#include "UPacker.h"

namespace {

const TUnitEntry kPackerUnits[] = {
    {"UPacker", UPacker_Initialize, nullptr},
};

const TUnitList kUnits[] = {kComServerUnits, kPackerUnits};

}  // namespace

ORVEL_COM_MODULE_DLLMAIN(kUnits)

ORVEL_COM_SERVER_EXPORTS()
