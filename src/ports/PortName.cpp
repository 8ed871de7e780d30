#include "ports/PortName.h"

namespace PmDll::Pm {

std::string PortName::FromAddress(const std::string& anAddress) {
    std::string name = anAddress;
    for (char& c : name)
        if (c == '.')
            c = '_';
    return name + ".";
}

const char* PortName::Refusal(const std::string& aName) {
    if (aName.empty())
        return "empty";
    if (aName.size() > kMaxLength)
        return "too long";
    for (char c : aName) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
            return "holds a backslash";
        if (c == ',' || c == ';')
            return "holds a list separator";
        if (byte < 0x20 || byte == 0x7F)
            return "holds a control character";
    }
    return nullptr;
}

} // namespace PmDll::Pm
