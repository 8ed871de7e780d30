// Holds back the log records that this thread writes while the hold lives, for a caller
// that repeats an operation and must not write the same failure once a try: it looks at
// what the try would have logged and then writes it or drops it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zorvik::Util {

class LogHold {
public:
    LogHold();
    // Drops whatever was not written.
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

    // The first error record held, as it would have been written ("" when none).
    std::string FirstError() const;
    // Ends the hold and writes the held records, in their order.
    void Release();

    // The hold of the calling thread, or null; for the log itself.
    static LogHold* OfThisThread();
    // Keeps one formatted record; for the log itself.
    void Keep(int aLevel, const char* aTag, const char* aText);

private:
    void End();

    LogHold* myOuter;
    bool myEnded;
    std::vector<std::pair<int, std::string>> myRecords;
    std::string myFirstError;
};

} // namespace Zorvik::Util
