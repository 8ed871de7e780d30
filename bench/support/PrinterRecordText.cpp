#include "support/PrinterRecordText.h"

namespace lumo::bench {

std::string PrinterRecordText(const std::string& aPrintersKey, const std::string& anAddress) {
    return "[" + aPrintersKey + "\\" + anAddress + "]\n\"Address\"=\"" + anAddress +
           "\"\n\"RawTCPPort\"=dword:00000000\n\"LumoPV1\"=dword:00000002\n"
           "\"LumoPV2\"=dword:00000001\n\"RidaPV1\"=dword:00000002\n"
           "\"RidaPV2\"=dword:00000001\n";
}

} // namespace lumo::bench
