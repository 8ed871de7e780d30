#include "support/PrivateNetwork.h"

#include "winhost/hosted.h"
#include "winhost/socket.h"

#include <string>

namespace lumo::test {

testing::AssertionResult RequirePrivateNetwork() {
    std::string reason;
    if (!winhost::hosted::InComputersNetworkNamespace(&reason))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "this test sends to the network and must run inside a private network "
              "namespace (./lumo test, or ./lumo net -- PROGRAM); found: "
           << reason;
}

SocketLibrary::SocketLibrary() {
    winhost::WSADATA data;
    winhost::WSAStartup(0x0101, &data);
}

SocketLibrary::~SocketLibrary() {
    winhost::WSACleanup();
}

} // namespace lumo::test
