// distpack.exe: the producer of distributives. Makes key pairs, packs and signs a file
// into the distributive the system looks for, checks a distributive as the system will,
// and puts the public key into loader.exe. Each verb is a file of its own (UVerb*.cpp).
//
// The packer is the component library PackerLib.dll beside this program, loaded by path
// and asked for its class object: no system registration is needed.
#include "UCommandLine.h"

int main(int argc, char** argv) { return distpack::RunCommandLine(argc, argv); }
