// The monitor's side of the Xcv channel: what runs the named calls that the dialogs send
// through the spooler's Xcv data channel, one object per Xcv handle. The monitor's entry
// points make one for each handle they open and hand it every call of that handle.
#pragma once

#include "winhost/types.h"

#include <memory>
#include <string>

namespace PmDll::Api {

class XcvDispatch {
public:
    virtual ~XcvDispatch() = default;

    // Runs the named call with the caller's input and output buffers; aNeeded receives the
    // size of the output the call produced. The status is a system error code (0 success).
    virtual DWORD CallFunction(const std::string& aName, const BYTE* anInput, DWORD anInputSize,
                               BYTE* anOutput, DWORD anOutputSize, DWORD& aNeeded) = 0;

    using Factory = std::unique_ptr<XcvDispatch> (*)();
    // A dispatch for a new handle, made by the module's factory.
    static std::unique_ptr<XcvDispatch> Make();
    // Puts a factory in place for the whole module; none restores the built-in one.
    static void SetFactory(Factory aFactory);
};

} // namespace PmDll::Api
