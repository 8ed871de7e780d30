// The payload of a job's print-data records, however the records lie across the print
// data messages, and what is not a record.
#include "JobSink.h"
#include "PrintDataRecords.h"
#include "WireClient.h"

#include <gtest/gtest.h>

namespace lumo::printserver {
namespace {

struct Split {
    uint64_t records, payload, stray;
    bool partial;
    std::string strayHead;
};

// The stream fed in pieces that end at the given offsets (and at its end).
Split Feed(const Bytes& stream, const std::vector<size_t>& cuts, Bytes* payload) {
    JobSink sink("", "");
    PrintDataRecords records(sink);
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        records.Add(stream.data() + from, end - from);
        from = end;
    }
    JobSink whole("", "");
    whole.Add(payload->data(), payload->size());
    EXPECT_EQ(sink.Crc32(), whole.Crc32()); // the payload, byte for byte
    return {records.Records(), sink.Bytes(), records.StrayBytes(), records.Partial(),
            ToHex(records.StrayHead())};
}

TEST(PrintDataRecords, PayloadsWhereverTheMessagesEnd) {
    // Three records: 0xC080 with 3 bytes, 0xD0A5 with none, 0xC1FF with 2.
    Bytes stream = FromHex("80c0 0700 010203  a5d0 0400  ffc1 0600 0405");
    Bytes payload = FromHex("0102030405");
    // Cut at every single offset, and into single bytes.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Split s = Feed(stream, {cut}, &payload);
        EXPECT_EQ(s.records, 3u);
        EXPECT_EQ(s.payload, 5u);
        EXPECT_EQ(s.stray, 0u);
        EXPECT_FALSE(s.partial);
    }
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < stream.size(); ++i)
        everyByte.push_back(i);
    EXPECT_EQ(Feed(stream, everyByte, &payload).records, 3u);
}

TEST(PrintDataRecords, WhatIsNotARecordIsStrayFromThereOn) {
    struct Case {
        const char* stream;
        const char* payload;
        uint64_t records, stray;
        bool partial;
        const char* strayHead;
    };
    const Case cases[] = {
        // A status request is no print data; nor is a record shorter than its header.
        {"80c0 0500 aa  a0e0 0400  80c0 0500 bb", "aa", 1, 9, false, "a0e00400"},
        {"80c0 0300 80c0 0500 bb", "", 0, 9, false, "80c00300"},
        // Raw bytes of a job that was never wrapped.
        {"1b45 1b26 6c30", "", 0, 6, false, "1b451b26"},
        // The job ends inside a record, or inside a header.
        {"80c0 0800 0102", "0102", 1, 0, true, ""},
        {"80c0 0500 0a 80", "0a", 1, 0, true, ""},
        {"", "", 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        Bytes payload = FromHex(c.payload);
        Split s = Feed(FromHex(c.stream), {}, &payload);
        EXPECT_EQ(s.records, c.records);
        EXPECT_EQ(s.payload, payload.size());
        EXPECT_EQ(s.stray, c.stray);
        EXPECT_EQ(s.partial, c.partial);
        EXPECT_EQ(s.strayHead, c.strayHead);
    }
}

} // namespace
} // namespace lumo::printserver
