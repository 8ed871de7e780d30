#include "support/LookupAfterStat.h"

#include <sys/stat.h>

namespace lumo::bench {

uint32_t LookupAfterStat::Get(const std::string& aKey, uint32_t aDefault) {
    struct stat st {};
    if (stat(myFile.c_str(), &st) != 0)
        return aDefault;
    long long time = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (!myStated) {
        myStated = true;
        mySize = st.st_size;
        myTime = time;
    } else if (st.st_size != mySize || time != myTime) {
        return aDefault;
    }
    auto it = myValues.find(aKey);
    return it == myValues.end() ? aDefault : it->second;
}

} // namespace lumo::bench
