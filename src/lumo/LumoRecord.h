// One printer-control record as it lies in memory (a request of the language monitor, an
// answer of the printer, a cached answer): a view of bytes that the record does not own.
// Every field is read only from bytes that are there: a field beyond them reads as 0 and
// Has tells whether it exists. Multi-byte fields are little-endian.
//
//   request: 0 code, 2 length (header included), 4 parameters
//   answer:  0 code, 2 length, 4 status byte, 5 changed-status flags or the echoed
//            parameter, 6 command data
#pragma once

#include "winhost/types.h"

#include <cstddef>

namespace PmDll::Net::Lumo {

class LumoRecord {
public:
    LumoRecord(const BYTE* aData, size_t aSize) : myData(aData), mySize(aData ? aSize : 0) {}
    virtual ~LumoRecord() = default;

    static constexpr size_t kHeader = 4;

    const BYTE* GetData() const { return myData; }
    // The bytes that are there (which may be more or fewer than the length field says).
    size_t GetSize() const { return mySize; }
    bool Has(size_t anOffset) const { return anOffset < mySize; }
    BYTE GetByte(size_t anOffset) const { return Has(anOffset) ? myData[anOffset] : 0; }
    WORD GetWord(size_t anOffset) const;

    WORD GetCode() const { return GetWord(0); }
    WORD GetLengthField() const { return GetWord(2); }
    // The record's length: its length field, never more than the bytes that are there.
    size_t GetLength() const;
    // A header and no more than the bytes that are there: the length field is at least 4
    // and the bytes hold all of it.
    bool IsWhole() const;

    // The parameter of a request (byte 4) and of an answer (byte 5): -1 where the record
    // is too short to carry it.
    int GetRequestParameter() const;
    int GetAnswerParameter() const;

    // Whether this answer answers the request: the same code and, for a parameterised
    // command, the same parameter (or neither record carries one).
    bool Answers(const LumoRecord& aRequest) const;
    // Whether two answers are answers to the same command.
    bool IsSameCommand(const LumoRecord& anOtherAnswer) const;

private:
    const BYTE* myData;
    size_t mySize;
};

} // namespace PmDll::Net::Lumo
