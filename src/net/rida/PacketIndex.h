// The packet index ("PI"): every packet the monitor receives, by datagram or on a print
// session, is numbered from one process-wide counter, for the log and the printer-control
// layer. The number is not on the wire.
#pragma once

namespace PmDll::Net::Rida {

// The next number: 1 for the process's first packet, then one more per packet.
unsigned NextPacketIndex();

} // namespace PmDll::Net::Rida
