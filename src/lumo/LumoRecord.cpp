#include "lumo/LumoRecord.h"

#include "lumo/LumoCmd.h"

#include <algorithm>

namespace PmDll::Net::Lumo {

WORD LumoRecord::GetWord(size_t anOffset) const {
    return static_cast<WORD>(GetByte(anOffset) | (GetByte(anOffset + 1) << 8));
}

size_t LumoRecord::GetLength() const {
    return std::min<size_t>(GetLengthField(), mySize);
}

bool LumoRecord::IsWhole() const {
    return mySize >= kHeader && GetLengthField() >= kHeader && GetLengthField() <= mySize;
}

int LumoRecord::GetRequestParameter() const {
    return GetLength() > 4 ? myData[4] : -1;
}

int LumoRecord::GetAnswerParameter() const {
    return GetLength() > 5 ? myData[5] : -1;
}

bool LumoRecord::Answers(const LumoRecord& aRequest) const {
    if (GetCode() != aRequest.GetCode())
        return false;
    return !LumoCmd::IsParameterised(GetCode()) ||
           GetAnswerParameter() == aRequest.GetRequestParameter();
}

bool LumoRecord::IsSameCommand(const LumoRecord& anOtherAnswer) const {
    if (GetCode() != anOtherAnswer.GetCode())
        return false;
    return !LumoCmd::IsParameterised(GetCode()) ||
           GetAnswerParameter() == anOtherAnswer.GetAnswerParameter();
}

} // namespace PmDll::Net::Lumo
