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

bool IsKnown(uint16_t code) {
    return PrinterModel::IsParameterised(code) ||
           std::find(std::begin(kKnownCodes), std::end(kKnownCodes), code) != std::end(kKnownCodes);
}

bool IsStatusCommand(uint16_t code) {
    return code == PrinterModel::kBasicStatus || (code >= 0xA0A0 && code <= 0xA0A8);
}

// The printer-control commands (the two top bits of the high byte and the top bit of
// the low byte set) act on the printer and need the unit reserved. The reservation
// itself is taken apart.
bool NeedsReservation(uint16_t code) {
    return (code & 0xC080) == 0xC080;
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

bool PrinterModel::Knows(uint16_t code) const {
    if (!IsKnown(code))
        return false;
    // The print server composes extended status 2 from its own buffer and the printer's
    // extended status; an old server behind an old printer has neither.
    return !(code == kExtendedStatus2 && myConfig.rida == 1 && myConfig.lumoVersion[0] == 1);
}

bool PrinterModel::Release(uint64_t session) {
    if (myHolder == 0 || (session != 0 && myHolder != session))
        return false;
    myHolder = 0;
    return true;
}

// 0 when the command may go ahead; the error code of the answer otherwise. The unit is
// reserved over a print session only: a datagram never holds it.
uint8_t PrinterModel::ReservationError(uint16_t code, uint64_t session, Effects* effects) {
    bool check = myConfig.state.reservation;
    uint8_t error = 0;
    if (code == kReserveUnit) {
        if (session == 0)
            error = kNotReserved;
        else if (myHolder != 0 && myHolder != session && check)
            error = kReservedByOther;
        else {
            myHolder = session;
            effects->reservation = Effects::Reservation::Reserved;
            return 0;
        }
    } else if (code == kReleaseUnit) {
        if (session != 0 && myHolder == session) {
            myHolder = 0;
            effects->reservation = Effects::Reservation::Released;
            return 0;
        }
        error = kNotReserved;
    } else if (NeedsReservation(code) && (session == 0 || myHolder != session)) {
        error = kNotReserved;
    }
    if (!check || error == 0)
        return 0;
    effects->reservation = Effects::Reservation::Refused;
    effects->refusedWith = error;
    return error;
}

// An error of the printer stands in every answer; otherwise the status answers show
// whether the engine prints and whether the buffer takes more.
uint8_t PrinterModel::StatusByte(uint16_t code, const NicView& nic) const {
    const PrinterState& state = myConfig.state;
    if (state.error != 0)
        return state.error;
    uint8_t status = state.status;
    if ((status & 0x80) ||
        !(code == kBasicStatus || code == kExtendedStatus || code == kExtendedStatus2))
        return status;
    if (nic.printing)
        status |= state.printingBits;
    if (state.busyBits && nic.busy)
        status |= 0x0C;
    return status;
}

// The command-specific bytes from offset 6. The receive buffer's fields are the print
// server's: a RIDA V2 server writes its free blocks and received count into the long
// basic status and the extended status 2, a RIDA V1 server leaves them 0; a Lumo V1
// printer has no auxiliary status byte.
rida::Bytes PrinterModel::Data(uint16_t code, const NicView& nic) const {
    const PrinterState& state = myConfig.state;
    bool ridaV1 = myConfig.rida == 1;
    bool lumoV1 = myConfig.lumoVersion[0] == 1;
    uint8_t aux = lumoV1 ? 0 : state.aux;
    uint8_t free = ridaV1 ? 0 : nic.freeBlocks;
    uint8_t received = ridaV1 ? 0 : nic.receivedCount;
    rida::Bytes nicBytes = {aux, free, 0, 0, received, 0};
    rida::Bytes data;
    switch (code) {
    case kBasicStatus:
        if (!(ridaV1 && lumoV1))
            data = nicBytes; // the long form; the short one has nothing after byte 5
        break;
    case kExtendedStatus2:
        // Made at its whole size at once (appending to the 6 bytes draws a false
        // array-bounds warning from g++ 12).
        data.assign(nicBytes.size() + state.extended.size(), 0);
        std::copy(nicBytes.begin(), nicBytes.end(), data.begin());
        std::copy(state.extended.begin(), state.extended.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(nicBytes.size()));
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
    case kJamStatus:
        data = {static_cast<uint8_t>(state.error == kJam ? 1 : 0)};
        break;
    case kServiceCallStatus:
        data = {static_cast<uint8_t>(state.error == kServiceCall ? 1 : 0)};
        break;
    default:
        break;
    }
    return data;
}

// What the printer-control commands do to the printer.
void PrinterModel::ApplyControl(uint16_t code, Effects* effects) {
    PrinterState& state = myConfig.state;
    if (code == kGoOffline && state.error == 0) {
        state.error = kOffline;
        effects->errorChanged = true;
    } else if (code == kGoOnline && state.error == kOffline) {
        state.error = 0;
        effects->errorChanged = true;
    } else if (code == kDiscardData) {
        effects->discard = true;
    }
}

std::optional<rida::Answer> PrinterModel::Answer(const rida::Bytes& request, uint64_t session,
                                                 const NicView& nic, Effects* effects) {
    PrinterState& state = myConfig.state;
    uint16_t code = rida::Get16(request.data());
    auto override = state.answers.find(code);
    const AnswerOverride* own = override == state.answers.end() ? nullptr : &override->second;
    if (own && own->omit)
        return std::nullopt;

    uint8_t status = kUnknownCommand;
    uint8_t second = 0;
    rida::Bytes data;
    bool known = Knows(code) || own;
    if (known) {
        uint8_t refused = ReservationError(code, session, effects);
        status = refused ? refused : StatusByte(code, nic);
        if (IsStatusCommand(code))
            second = state.changed;
        else if (IsParameterised(code))
            second = request.size() > 4 ? request[4] : 0;
        data = Data(code, nic);
        if (own && own->status)
            status = *own->status;
        if (own && own->data)
            data = *own->data;
        if (!refused)
            ApplyControl(code, effects);
    }

    rida::Answer answer;
    answer.record.resize(6);
    rida::Put16(&answer.record[0], code);
    rida::Put16(&answer.record[2], static_cast<uint16_t>(6 + data.size()));
    answer.record[4] = status;
    answer.record[5] = second;
    answer.record.insert(answer.record.end(), data.begin(), data.end());
    if (myConfig.rida == 1 && (code == kBasicStatus || code == kReserveUnit)) {
        answer.sizeField = true;
        answer.size = nic.v1SizeField;
    }
    if (state.clearChangedOnRead && known)
        state.changed = static_cast<uint8_t>(state.changed & ~ChangedBit(code));
    return answer;
}

} // namespace lumo::printserver
