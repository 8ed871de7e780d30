// A printer's record as the registry keeps it in its hive's text: the key of the printer
// below a "Printers" key and its six values, for the anchors that keep records by the
// plainest means.
#pragma once

#include <string>

namespace lumo::bench {

std::string PrinterRecordText(const std::string& aPrintersKey, const std::string& anAddress);

} // namespace lumo::bench
