// Values of one registry key that are written together (Reg::SetValues): another process
// finds all of them or none, and the registry makes one change of them.
#pragma once

#include "winhost/registry.h"
#include "winhost/types.h"

#include <string>
#include <vector>

namespace Zorvik::System {

class RegValues {
public:
    // A REG_SZ value, written with its terminating zero.
    RegValues& AddStr(const std::string& valueName, const std::string& text);
    RegValues& AddDWORD(const std::string& valueName, DWORD value);

    bool Empty() const { return myValues.empty(); }
    // The platform's records of the values, valid while this object lives unchanged.
    std::vector<REG_KEY_VALUE_A> Entries() const;

private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> myValues;
};

} // namespace Zorvik::System
