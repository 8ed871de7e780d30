// The security attributes of the named objects of the pipes and of the instance marker,
// and the test that a privileged process makes of an object it did not create itself.
#pragma once

#include "winhost/security.h"
#include "winhost/types.h"

namespace Zorvik::Com {

class SharedObjectSecurity {
public:
    enum Kind {
        // Full access for the local system account and the Administrators group, nothing for
        // anyone else: the pipes between the spooler and elevated installer runs.
        AdministratorsOnly,
        // A null access list: every user may open the object (the UI marker, seen by the
        // UI processes of every user).
        Everyone
    };

    explicit SharedObjectSecurity(Kind aKind);
    virtual ~SharedObjectSecurity();
    SharedObjectSecurity(const SharedObjectSecurity&) = delete;
    SharedObjectSecurity& operator=(const SharedObjectSecurity&) = delete;

    // Inheritable attributes with the descriptor; null when the descriptor could not be
    // made (the objects then get the system's default protection).
    LPSECURITY_ATTRIBUTES Attributes() { return myValid ? &myAttributes : nullptr; }

    // Whether a privileged process may use an object that may have been made by someone
    // else first: true when the caller is no administrator (it can lose nothing), or when
    // the object's owner is the system or the administrators and its access list grants
    // nobody else. A name squatted by an ordinary user, or one made with weaker protection,
    // is refused.
    static bool IsTrusted(HANDLE anObject);

private:
    SECURITY_DESCRIPTOR myDescriptor;
    SECURITY_ATTRIBUTES myAttributes;
    PSID mySystem;
    PSID myAdministrators;
    PACL myAcl;
    bool myValid;
};

} // namespace Zorvik::Com
