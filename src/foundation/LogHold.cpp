#include "foundation/LogHold.h"

#include "foundation/Log.h"

#include <cstring>

namespace Zorvik::Util {
namespace {

// A plain pointer: nothing to destroy when a thread ends or the module goes.
thread_local LogHold* theHold = nullptr;

} // namespace

LogHold::LogHold() : myOuter(theHold), myEnded(false) {
    theHold = this;
}

LogHold::~LogHold() {
    End();
}

void LogHold::End() {
    if (myEnded)
        return;
    myEnded = true;
    theHold = myOuter;
}

LogHold* LogHold::OfThisThread() {
    return theHold;
}

void LogHold::Keep(int aLevel, const char* aTag, const char* aText) {
    try {
        if (myFirstError.empty() && aTag && std::strcmp(aTag, ":E:") == 0)
            myFirstError = aText;
        myRecords.emplace_back(aLevel, aText);
    } catch (...) {
        // A record that cannot be kept is lost, as one the log cannot write.
    }
}

std::string LogHold::FirstError() const {
    return myFirstError;
}

void LogHold::Release() {
    End();
    for (auto& [level, text] : myRecords)
        Log::Instance().WriteFormatted(level, text.c_str());
    myRecords.clear();
}

} // namespace Zorvik::Util
