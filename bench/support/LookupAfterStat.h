// The plainest reader of values kept in a shared file: the values in a std::map, and before
// every lookup one stat() of the file, the least a reader does to know that nobody changed
// it since it read it (a real reader must know that before it answers).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lumo::bench {

class LookupAfterStat {
public:
    explicit LookupAfterStat(std::string aFile) : myFile(std::move(aFile)) {}
    void Add(const std::string& aKey, uint32_t aValue) { myValues[aKey] = aValue; }
    // The value, or aDefault when the key is missing or the file has changed (its size or
    // time is not what it was at the first lookup).
    uint32_t Get(const std::string& aKey, uint32_t aDefault);

private:
    std::string myFile;
    std::map<std::string, uint32_t> myValues;
    bool myStated = false;
    long long mySize = 0;
    long long myTime = 0;
};

} // namespace lumo::bench
