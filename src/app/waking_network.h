// A Network that tells the program after every event of every transport it made (a
// connection, arriving bytes, a close, an error, an accepted caller, a datagram), so that
// the main cycle, which otherwise sleeps until its next countdown, runs soon after anything
// that may have given it work.
#pragma once

#include "platform/network.h"

#include <functional>
#include <memory>

namespace iplib {

class WakingNetwork final : public Network {
public:
    WakingNetwork(Network& inner, std::function<void()> afterEvent)
        : inner_(inner), afterEvent_(std::make_shared<std::function<void()>>(std::move(afterEvent))) {}

    std::unique_ptr<TcpLink> makeTcpLink() override;
    std::unique_ptr<TcpListener> makeTcpListener() override;
    std::unique_ptr<UdpEndpoint> makeUdpEndpoint() override;
    std::unique_ptr<SerialPort> makeSerialPort() override { return inner_.makeSerialPort(); }

    using AfterEvent = std::shared_ptr<std::function<void()>>;

private:
    Network& inner_;
    AfterEvent afterEvent_;
};

}  // namespace iplib
