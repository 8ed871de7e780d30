// Port names and the texts that become registry key names. A port name comes from
// outside (the UI channel, the installer, the registry) and becomes a key below the
// monitor's key; a printer identity or address becomes a key below "Printers". Such a text
// must name one key and fit the spooler's lists of ports.
#pragma once

#include <string>

namespace PmDll::Pm {

class PortName {
public:
    // The name of the port for a printer identity or address: every "." becomes "_", and
    // one "." follows (192.168.0.10 gives "192_168_0_10.").
    static std::string FromAddress(const std::string& anAddress);

    // Whether the text can name a port (or a printer's key): not empty, at most
    // kMaxLength characters, and free of backslashes (they would reach another key),
    // commas and semicolons (the separators of a printer's list of ports) and control
    // characters. Refusal gives the reason, or none for a good name.
    static const char* Refusal(const std::string& aName);
    static bool IsValid(const std::string& aName) { return Refusal(aName) == nullptr; }

    // The longest address accepted is 78 characters; the name made from it has 79.
    static constexpr size_t kMaxAddressLength = 78;
    static constexpr size_t kMaxLength = 79;
};

} // namespace PmDll::Pm
