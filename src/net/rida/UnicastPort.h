// The monitor's unicast port: the port of the unicast dispatcher's socket, chosen by the
// system when the dispatcher opens it (10260 until then). Every request datagram is sent
// from it, and V2 requests carry it in their header.
#pragma once

#include "winhost/types.h"

namespace PmDll::Net::Rida {

WORD GetUnicastPort();
void SetUnicastPort(WORD aPort);

} // namespace PmDll::Net::Rida
