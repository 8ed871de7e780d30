// Lays out spooler records in a caller's buffer as the spooler does: the records from the
// buffer's start, their texts from its end. The same fill runs twice: once to measure,
// once to write into a buffer known to be large enough.
#pragma once

#include "winhost/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace winhost::host {

class RecordWriter {
public:
    // Measures only: texts are counted, their pointers null.
    RecordWriter() = default;
    // Writes texts backwards from the end of the buffer.
    RecordWriter(BYTE* buffer, size_t size) : myEnd(buffer + size) {}

    LPSTR Text(const std::string& text) {
        size_t bytes = text.size() + 1;
        myTextBytes += bytes;
        if (!myEnd)
            return nullptr;
        myEnd -= bytes;
        std::memcpy(myEnd, text.c_str(), bytes);
        return reinterpret_cast<LPSTR>(myEnd);
    }
    // A text that may be absent: null stays null.
    LPSTR OptionalText(bool present, const std::string& text) {
        return present ? Text(text) : nullptr;
    }
    size_t TextBytes() const { return myTextBytes; }

private:
    BYTE* myEnd = nullptr;
    size_t myTextBytes = 0;
};

// Packs one record per item (Fill: Record(RecordWriter&, const Item&)) into the buffer,
// with the spooler's sizing: *needed always, ERROR_INSUFFICIENT_BUFFER when it does not
// fit. *returned (if given) is the number of records written.
template <class Record, class Item, class Fill>
BOOL PackRecords(const std::vector<Item>& items, Fill fill, LPBYTE buffer, DWORD size,
                 LPDWORD needed, LPDWORD returned, DWORD* error) {
    RecordWriter measure;
    for (const Item& item : items)
        fill(measure, item);
    size_t total = items.size() * sizeof(Record) + measure.TextBytes();
    if (returned)
        *returned = 0;
    if (total > 0x7FFFFFFF) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    *needed = static_cast<DWORD>(total);
    if (size < total) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    RecordWriter writer(buffer, size);
    for (size_t i = 0; i < items.size(); ++i) {
        Record record = fill(writer, items[i]);
        // The caller's buffer need not be aligned for the record.
        std::memcpy(buffer + i * sizeof(Record), &record, sizeof record);
    }
    if (returned)
        *returned = static_cast<DWORD>(items.size());
    return TRUE;
}

} // namespace winhost::host
