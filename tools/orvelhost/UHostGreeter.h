// The host program's own class (type library OrvelHost), served by the executable's COM
// server support: created by the component factory without any system registration.
#pragma once

// Start-up of the class: adds its class object to the executable's server.
void UHostGreeter_Initialize();
