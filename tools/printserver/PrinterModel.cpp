#include "PrinterModel.h"

#include <algorithm>

namespace lumo::printserver {
namespace {

// The codes a printer knows by name.
constexpr uint16_t kKnownCodes[] = {
    0xA0A8, 0xA0A0, 0xA0A1, 0xA0A2, 0xA0A3, 0xA0A4, 0xA0A6, 0xA1A0, 0xA1A1, 0xA2A0, 0xA2A1, 0xA2A2,
    0xA2A3, 0xA3A0, 0xA0A7, 0xE0A0, 0xE0A1, 0xE0A2, 0xE0A3, 0xE0A4, 0xE0A5, 0xE0A6, 0xE0A7, 0xE0A8,
    0xE0A9, 0xE0AA, 0xE0AB, 0xE0AC, 0xE0AD, 0xE1A0, 0xE1A1, 0xE1A2, 0xE1A3, 0xA3A2,
};

bool IsStatusCommand(uint16_t code) {
    return code == PrinterModel::kBasicStatus || (code >= 0xA0A0 && code <= 0xA0A8);
}

} // namespace

uint8_t PrinterModel::ChangedBit(uint16_t code) {
    switch (code) {
    case kExtendedStatus:
    case kExtendedStatus2:
        return 0x01;
    case kInputStatus:
        return 0x02;
    case kOutputStatus:
        return 0x04;
    case kMibStatus:
        return 0x08;
    case kCartridgeStatus:
        return 0x10;
    case kPrinterInfo:
        return 0x20;
    case kCalibrationData:
        return 0x40;
    case kJobInfo2:
        return 0x80;
    default:
        return 0;
    }
}

bool PrinterModel::IsParameterised(uint16_t code) {
    return (code >= 0xA1A2 && code <= 0xA1A5) || code == 0xA3A3;
}

bool PrinterModel::IsKnown(uint16_t code) {
    return IsParameterised(code) ||
           std::find(std::begin(kKnownCodes), std::end(kKnownCodes), code) != std::end(kKnownCodes);
}

std::optional<rida::Answer> PrinterModel::Answer(const rida::Bytes& request, ServerConfig* config,
                                                 const NicView& nic, Effects* effects) {
    PrinterState& state = config->state;
    uint16_t code = rida::Get16(request.data());
    auto override = state.answers.find(code);
    const AnswerOverride* own = override == state.answers.end() ? nullptr : &override->second;
    if (own && own->omit)
        return std::nullopt;

    bool v1 = config->rida == 1;
    uint8_t status = state.status;
    uint8_t second = 0;
    rida::Bytes data;
    if (!IsKnown(code) && !own) {
        status = 0x80; // a command this printer does not know
    } else {
        if (IsStatusCommand(code))
            second = state.changed;
        else if (IsParameterised(code))
            second = request.size() > 4 ? request[4] : 0;
        rida::Bytes nicBytes = {state.aux, nic.freeBlocks, 0, 0, nic.receivedCount, 0};
        switch (code) {
        case kBasicStatus:
            if (!v1)
                data = nicBytes; // the long form; a RIDA V1 server gives the short one
            break;
        case kExtendedStatus2:
            data = nicBytes;
            data.insert(data.end(), state.extended.begin(), state.extended.end());
            break;
        case kExtendedStatus:
            data = state.extended;
            break;
        case kPrinterInfo:
            data.assign(10, 0);
            data[14 - 6] = state.infoFlags;
            break;
        case kDeviceId:
            data.assign(state.deviceId.begin(), state.deviceId.end());
            break;
        default:
            break;
        }
        if (own && own->status)
            status = *own->status;
        if (own && own->data)
            data = *own->data;
    }

    rida::Answer answer;
    answer.record.resize(6);
    rida::Put16(&answer.record[0], code);
    rida::Put16(&answer.record[2], static_cast<uint16_t>(6 + data.size()));
    answer.record[4] = status;
    answer.record[5] = second;
    answer.record.insert(answer.record.end(), data.begin(), data.end());
    if (v1 && (code == kBasicStatus || code == kReserveUnit)) {
        answer.sizeField = true;
        // After a reservation the budget starts again at the whole buffer.
        answer.size = code == kReserveUnit ? config->buffer.v1Bytes : nic.v1ReceiveSize;
    }
    if (code == kReserveUnit)
        effects->reserved = true;
    if (state.clearChangedOnRead && IsKnown(code))
        state.changed = static_cast<uint8_t>(state.changed & ~ChangedBit(code));
    return answer;
}

} // namespace lumo::printserver
