#include "ipc/GlobalObjectName.h"

#include "foundation/WinVersion.h"

namespace Zorvik::Com {

std::string GlobalObjectName(const std::string& aName) {
    if (System::WinVersion::IsNT5OrLater())
        return "Global\\" + aName;
    return aName;
}

} // namespace Zorvik::Com
