// The identity of a network printer (print server) that a port prints to: a text,
// "000000000000" by default; for a port of the "Standard TCP/IP Port" monitor, and after
// the registry upgrade of old ports, the printer's address text. Identities compare
// without regard to letter case.
//
// It lives with the printer table, below the port table: the ports, the printer table and
// the RIDA transport all know a printer by it, and the layers below the ports need nothing
// else of them.
#pragma once

#include <string>

namespace PmDll::Pm {

class PrinterID {
public:
    // "000000000000".
    PrinterID();
    // The text; none gives an empty text.
    explicit PrinterID(const char* anID);
    explicit PrinterID(const std::string& anID);
    virtual ~PrinterID() = default;

    PrinterID(const PrinterID&) = default;
    PrinterID& operator=(const PrinterID&) = default;

    const std::string& ToString() const { return myID; }
    bool IsEqual(const PrinterID& anOther) const;
    bool operator==(const PrinterID& anOther) const { return IsEqual(anOther); }
    bool operator!=(const PrinterID& anOther) const { return !IsEqual(anOther); }

    static constexpr const char* kDefault = "000000000000";

private:
    std::string myID;
};

} // namespace PmDll::Pm
