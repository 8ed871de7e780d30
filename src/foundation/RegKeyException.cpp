#include "foundation/RegKeyException.h"

namespace Zorvik::System {

RegKeyException::RegKeyException(DWORD error) : myError(error) {}

RegKeyException::~RegKeyException() = default;

} // namespace Zorvik::System
