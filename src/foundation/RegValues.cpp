#include "foundation/RegValues.h"

namespace Zorvik::System {

RegValues& RegValues::AddStr(const std::string& valueName, const std::string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    myValues.push_back({valueName, REG_SZ, std::vector<BYTE>(bytes, bytes + text.size() + 1)});
    return *this;
}

RegValues& RegValues::AddDWORD(const std::string& valueName, DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    myValues.push_back({valueName, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value)});
    return *this;
}

std::vector<REG_KEY_VALUE_A> RegValues::Entries() const {
    std::vector<REG_KEY_VALUE_A> entries;
    entries.reserve(myValues.size());
    for (const Value& v : myValues)
        entries.push_back(
            {v.name.c_str(), v.type, v.data.data(), static_cast<DWORD>(v.data.size())});
    return entries;
}

} // namespace Zorvik::System
