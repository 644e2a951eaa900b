/*
 * Wraps each TCP link, listener and UDP endpoint that the inner network makes, so that every
 * handler call it delivers is followed by one shared wake-up callable. The wrappers own their
 * inner object and forward every other call to it unchanged. Handlers are wrapped only as they
 * pass through setHandlers, listen or bind, so the wrapper must stand between the library and the
 * inner transport. Links accepted by a wrapped listener are wrapped in turn, which means their
 * events wake the main cycle as well.
 */
#include "app/waking_network.h"

namespace iplib {
namespace {

// Calls the handler, then the wake-up. Both are held by the wrapper itself, so the
// handler may destroy the link it belongs to.
template <typename... Args>
std::function<void(Args...)> thenWake(std::function<void(Args...)> handler, WakingNetwork::AfterEvent wake) {
    // An unset handler stays unset rather than becoming a wrapper around an empty function, so the
    // inner transport still sees "no handler" and that event does not wake.
    if (!handler) return handler;
    return [handler = std::move(handler), wake = std::move(wake)](Args... args) {
        // The arguments were taken by value and are passed on as lvalues, so the handler gets its
        // own copies.
        handler(args...);
        (*wake)();
    };
}

class WakingTcpLink final : public TcpLink {
public:
    WakingTcpLink(std::unique_ptr<TcpLink> inner, WakingNetwork::AfterEvent wake)
        : inner_(std::move(inner)), wake_(std::move(wake)) {}

    void setHandlers(Handlers h) override {
        // Each of the four handlers is wrapped on its own; any that was left unset stays unset.
        h.connected = thenWake(std::move(h.connected), wake_);
        h.data = thenWake(std::move(h.data), wake_);
        h.closedByPeer = thenWake(std::move(h.closedByPeer), wake_);
        h.error = thenWake(std::move(h.error), wake_);
        // Only the wrapped set reaches the inner link, so every callback it makes goes through
        // thenWake.
        inner_->setHandlers(std::move(h));
    }
    void connect(const std::string& address, std::uint16_t port) override { inner_->connect(address, port); }
    bool send(std::string_view bytes) override { return inner_->send(bytes); }
    void close() override { inner_->close(); }
    SocketState state() const override { return inner_->state(); }
    std::string remoteAddress() const override { return inner_->remoteAddress(); }
    std::uint16_t remotePort() const override { return inner_->remotePort(); }
    std::string localAddress() const override { return inner_->localAddress(); }

private:
    std::unique_ptr<TcpLink> inner_;
    WakingNetwork::AfterEvent wake_;
};

class WakingTcpListener final : public TcpListener {
public:
    WakingTcpListener(std::unique_ptr<TcpListener> inner, WakingNetwork::AfterEvent wake)
        : inner_(std::move(inner)), wake_(std::move(wake)) {}

    bool listen(const std::string& address, std::uint16_t port, AcceptHandler onAccept,
                SocketError* failure) override {
        // The shared pointer is copied into the lambda, so the wake-up outlives this listener if
        // an accept arrives late.
        auto wake = wake_;
        AcceptHandler wrapped = [onAccept = std::move(onAccept), wake](std::unique_ptr<TcpLink> link) {
            // The accepted link is wrapped before the library sees it, so that link's own handlers
            // wake too; the wake runs even when onAccept is empty.
            if (onAccept) onAccept(std::make_unique<WakingTcpLink>(std::move(link), wake));
            (*wake)();
        };
        return inner_->listen(address, port, std::move(wrapped), failure);
    }
    void close() override { inner_->close(); }
    SocketState state() const override { return inner_->state(); }
    std::uint16_t localPort() const override { return inner_->localPort(); }

private:
    std::unique_ptr<TcpListener> inner_;
    WakingNetwork::AfterEvent wake_;
};

class WakingUdpEndpoint final : public UdpEndpoint {
public:
    WakingUdpEndpoint(std::unique_ptr<UdpEndpoint> inner, WakingNetwork::AfterEvent wake)
        : inner_(std::move(inner)), wake_(std::move(wake)) {}

    bool bind(const std::string& address, std::uint16_t port, ReceiveHandler onReceive,
              SocketError* failure) override {
        // Binding fails or succeeds exactly as the inner endpoint does; only the receive handler
        // changes.
        return inner_->bind(address, port, thenWake(std::move(onReceive), wake_), failure);
    }
    bool sendTo(std::string_view datagram, const std::string& address, std::uint16_t port) override {
        return inner_->sendTo(datagram, address, port);
    }
    void close() override { inner_->close(); }
    std::uint16_t localPort() const override { return inner_->localPort(); }

private:
    std::unique_ptr<UdpEndpoint> inner_;
    WakingNetwork::AfterEvent wake_;
};

}  // namespace

std::unique_ptr<TcpLink> WakingNetwork::makeTcpLink() {
    return std::make_unique<WakingTcpLink>(inner_.makeTcpLink(), afterEvent_);
}

std::unique_ptr<TcpListener> WakingNetwork::makeTcpListener() {
    auto inner = inner_.makeTcpListener();
    // A null from the inner network is passed on as null rather than wrapped, so the caller sees
    // the inner failure.
    if (!inner) return nullptr;
    return std::make_unique<WakingTcpListener>(std::move(inner), afterEvent_);
}

std::unique_ptr<UdpEndpoint> WakingNetwork::makeUdpEndpoint() {
    auto inner = inner_.makeUdpEndpoint();
    if (!inner) return nullptr;
    return std::make_unique<WakingUdpEndpoint>(std::move(inner), afterEvent_);
}

}  // namespace iplib
