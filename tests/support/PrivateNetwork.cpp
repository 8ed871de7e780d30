#include "support/PrivateNetwork.h"

#include "winhost/hosted.h"
#include "winhost/socket.h"

#include <fstream>
#include <sstream>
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

unsigned long DroppedDatagrams(unsigned short port) {
    // One line a socket: "sl local_address rem_address st ... drops", addresses as hex
    // address:port, the drops last.
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    unsigned long dropped = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, field;
        fields >> slot >> local;
        std::string last;
        while (fields >> field)
            last = field;
        size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            dropped += std::stoul(last);
    }
    return dropped;
}

SocketLibrary::SocketLibrary() {
    winhost::WSADATA data;
    winhost::WSAStartup(0x0101, &data);
}

SocketLibrary::~SocketLibrary() {
    winhost::WSACleanup();
}

} // namespace lumo::test
