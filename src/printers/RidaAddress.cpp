#include "printers/RidaAddress.h"

#include "net/rida/RidaMessages.h"
#include "printers/AddressMgr.h"

namespace PmDll::Net::Rida {
namespace {

std::string OrNoAddress(const char* anAddress) {
    return anAddress && *anAddress ? std::string(anAddress) : std::string(RidaAddress::kNoAddress);
}

} // namespace

RidaAddress::RidaAddress() : RidaAddress(kNoAddress) {}

RidaAddress::RidaAddress(const char* anAddress)
    : myAddressMgr(&AddressMgr::Instance()), myAddress(OrNoAddress(anAddress)), myPort(0) {}

RidaAddress::RidaAddress(const std::string& anAddress) : RidaAddress(anAddress.c_str()) {}

RidaAddress::RidaAddress(const Zorvik::Net::IPAddress& anAddress)
    : myAddressMgr(&AddressMgr::Instance()), myAddress(anAddress.GetIPString()),
      myPort(anAddress.GetPort()) {}

bool RidaAddress::IsValid() const {
    return myAddress != kNoAddress;
}

Zorvik::Net::IPAddress RidaAddress::GetIPAddress() const {
    std::string dotted = myAddressMgr->GetIPAddress(myAddress);
    Zorvik::Net::IPAddress address(dotted.c_str());
    address.SetPort(kRidaPort);
    return address;
}

void RidaAddress::SetFromIPAddress(const Zorvik::Net::IPAddress& anAddress) {
    myAddress = OrNoAddress(myAddressMgr->GetAddress(anAddress.GetIPString()).c_str());
}

} // namespace PmDll::Net::Rida
