#include "printers/PrinterID.h"

#include "winhost/text.h"

namespace PmDll::Pm {

PrinterID::PrinterID() : myID(kDefault) {}

PrinterID::PrinterID(const char* anID) : myID(anID ? anID : "") {}

PrinterID::PrinterID(const std::string& anID) : myID(anID) {}

// Letter case as the system's code page folds it, as its names compare.
bool PrinterID::IsEqual(const PrinterID& anOther) const {
    return winhost::AnsiEqualNoCase(myID, anOther.myID);
}

} // namespace PmDll::Pm
