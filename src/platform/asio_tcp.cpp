/*
 * Implements TCP links and listeners with Boost.Asio on the shared transport context. Each public
 * object only forwards to a core that its pending operations keep alive through shared_from_this;
 * a session counter, raised by each connect, close and failure, turns any older completion into a
 * no-op. An outgoing link runs connect, then onConnect, then a read loop that feeds the data
 * handler. An accepted link is built by the listener through adoptAccepted and starts reading only
 * once setHandlers gives it handlers. Both directions pass the loopback guard, and sends queue in
 * pending_ while one async_write owns inFlight_.
 */
#include "platform/asio_tcp.h"

#include "core/limits.h"

#include "platform/descriptor_reserve.h"
#include "platform/socket_error_mapping.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cerrno>
#include <chrono>

namespace iplib {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Small per link (a thousand links are open at once); larger arrivals are drained in a loop.
constexpr std::size_t ReadChunkBytes = 4 * 1024;
constexpr std::size_t MaxBytesPerDataEvent = limits::BytesPerDataEvent;

std::string endpointText(const std::string& address, std::uint16_t port) {
    return address + ":" + std::to_string(port);
}

// The state of one link, shared with its pending operations so that they can complete
// safely after the TcpLink object is gone. Each connect and close starts a new session;
// a completion of an older session finds the number changed and does nothing, which is
// how close() guarantees that no event follows it.
class TcpLinkCore : public std::enable_shared_from_this<TcpLinkCore> {
public:
    explicit TcpLinkCore(SharedTransportContext context) : context_(std::move(context)), socket_(context_->io) {}

    // No read starts here: the listener's accept handler has no way to set handlers before data
    // could arrive, so the first read waits for setHandlers.
    void adoptAccepted(tcp::socket socket) {
        socket_ = std::move(socket);
        state_ = SocketState::Connected;
        noteConnectedEndpoints();
        error_code ec;
        const auto remote = socket_.remote_endpoint(ec);
        if (!ec) {
            remoteAddress_ = remote.address().to_string();
            remotePort_ = remote.port();
        }
        // Marks that the first read is owed to the next setHandlers call.
        readOnceHandlersSet_ = true;
    }

    void setHandlers(TcpLink::Handlers handlers) {
        // Stored behind a shared pointer so that each call site can hold a copy; a handler that
        // replaces the handlers while running keeps its own function alive.
        handlers_ = std::make_shared<const TcpLink::Handlers>(std::move(handlers));
        // Only the first setHandlers on an accepted link starts reading; later calls just swap the
        // handlers, since the read loop is already running.
        if (readOnceHandlersSet_ && state_ == SocketState::Connected) {
            readOnceHandlersSet_ = false;
            readNext(session_);
        }
    }

    void connect(const std::string& address, std::uint16_t port) {
        close();
        // Taken after close() raised the session, so every failure reported below belongs to this
        // attempt and is cancelled by any later close or connect.
        const unsigned session = session_;
        remoteAddress_ = address;
        remotePort_ = port;
        state_ = SocketState::Connecting;
        if (!context_->guard.allows(address)) {
            context_->reportRefused("TCP connection to " + endpointText(address, port) +
                                    " refused by the loopback guard");
            failLater(session, {socket_errors::NetworkUnreachable, "Network is unreachable"});
            return;
        }
        error_code ec;
        // Only dotted IPv4 text is accepted; no name lookup is done, so a host name fails with
        // "Host not found".
        const auto ip = asio::ip::make_address_v4(address, ec);
        if (ec) {
            failLater(session, {11001, "Host not found"});
            return;
        }
        socket_.open(tcp::v4(), ec);
        if (ec) {
            failLater(session, socketErrorFrom(ec));
            return;
        }
        // The limit is read at each connect: the program raises it after the network is made.
        if (!DescriptorReserve::ofThisProcess().allowsLinkOn(socket_.native_handle())) {
            // The socket is closed at once so that the refused descriptor is not held while the
            // failure waits to be posted.
            socket_.close(ec);
            failLater(session, socketErrorFromErrno(EMFILE));
            return;
        }
        socket_.async_connect(tcp::endpoint(ip, port), [self = shared_from_this(), session](const error_code& ec) {
            self->onConnect(session, ec);
        });
    }

    bool send(std::string_view bytes) {
        // Refused while connecting and also once the peer has closed (Closing): queued bytes may
        // still drain, but nothing new is taken.
        if (state_ != SocketState::Connected) return false;
        // The limit covers queued plus in-flight bytes, and an oversized send is refused whole,
        // never cut.
        if (pending_.size() + (inFlight_ ? inFlight_->size() : 0) + bytes.size() > MaxTcpQueuedBytes) return false;
        pending_.append(bytes);
        if (!writing_ && !pending_.empty()) writeNext();
        return true;
    }

    void close() {
        // Raising the session first makes every outstanding completion return without calling a
        // handler, so no event follows close().
        ++session_;
        error_code ignored;
        socket_.close(ignored);
        state_ = SocketState::Closed;
        // Also releases the link's share of the in-flight buffer; the write keeps its own share
        // until it completes.
        dropQueuedBytes();
        readOnceHandlersSet_ = false;
        remoteAddress_.clear();
        remotePort_ = 0;
        localAddress_.clear();
    }

    SocketState state() const { return state_; }
    std::string remoteAddress() const { return remoteAddress_; }
    std::uint16_t remotePort() const { return remotePort_; }
    std::string localAddress() const { return localAddress_; }

private:
    void onConnect(unsigned session, const error_code& ec) {
        if (session != session_) return;
        if (ec) {
            fail(ec);
            return;
        }
        state_ = SocketState::Connected;
        noteConnectedEndpoints();
        // The connected handler may close or reconnect the link, which changes the session; the
        // check after it keeps a stale read from starting.
        if (auto handlers = handlers_; handlers && handlers->connected) handlers->connected();
        if (session == session_) readNext(session);
    }

    void noteConnectedEndpoints() {
        error_code ec;
        // Disables Nagle's algorithm so small command lines go out without delay; failures here
        // are ignored.
        socket_.set_option(tcp::no_delay(true), ec);
        const auto local = socket_.local_endpoint(ec);
        if (!ec) localAddress_ = local.address().to_string();
    }

    void readNext(unsigned session) {
        socket_.async_read_some(asio::buffer(buffer_),
                                [self = shared_from_this(), session](const error_code& ec, std::size_t n) {
                                    self->onRead(session, ec, n);
                                });
    }

    void onRead(unsigned session, const error_code& ec, std::size_t n) {
        if (session != session_) return;
        // An orderly end from the peer is not an error: the state becomes Closing, and reading
        // stops without the socket being closed.
        if (ec == asio::error::eof) {
            // Half-open until the owner closes: what was queued may still go out.
            state_ = SocketState::Closing;
            if (auto handlers = handlers_; handlers && handlers->closedByPeer) handlers->closedByPeer();
            return;
        }
        if (ec) {
            fail(ec);
            return;
        }
        std::string bytes(buffer_.data(), n);
        // One event carries up to MaxBytesPerDataEvent bytes, not just the first 4 KB chunk.
        drainAvailable(bytes);
        if (auto handlers = handlers_; handlers && handlers->data) handlers->data(bytes);
        // The data handler may close, reconnect or fail the link; reading goes on only if the same
        // session is still connected.
        if (session == session_ && state_ == SocketState::Connected) readNext(session);
    }

    // Adds what else has already arrived, without waiting, so that one event carries
    // everything there is. A failure here shows again on the next read.
    void drainAvailable(std::string& bytes) {
        while (bytes.size() < MaxBytesPerDataEvent) {
            error_code ec;
            const std::size_t available = socket_.available(ec);
            if (ec || available == 0) return;
            // Asks only for bytes already available, so the synchronous read_some does not block
            // the loop. With 10000 bytes waiting and a 4096-byte buffer, it reads chunks of 4096,
            // 4096, 1808 until the cap or the data runs out.
            const std::size_t want = std::min({available, buffer_.size(), MaxBytesPerDataEvent - bytes.size()});
            const std::size_t got = socket_.read_some(asio::buffer(buffer_.data(), want), ec);
            if (ec) return;
            bytes.append(buffer_.data(), got);
        }
    }

    void writeNext() {
        // The write owns its bytes: whatever happens to this link meanwhile (a close, a
        // new connection), they are never handed to the socket again.
        inFlight_ = std::make_shared<std::string>(std::move(pending_));
        // Clears the moved-from string so that it is known to be empty before new sends append to
        // it.
        pending_.clear();
        writing_ = true;
        asio::async_write(socket_, asio::buffer(*inFlight_),
                          [self = shared_from_this(), session = session_, bytes = inFlight_](const error_code& ec,
                                                                                             std::size_t) {
                              self->onWritten(session, ec);
                          });
    }

    // What was queued or in flight belongs to the connection that ends.
    void dropQueuedBytes() {
        pending_.clear();
        inFlight_.reset();
        writing_ = false;
    }

    void onWritten(unsigned session, const error_code& ec) {
        // A write from a closed or failed session must not clear writing_ for, or start writes on,
        // the current connection.
        if (session != session_) return;
        writing_ = false;
        inFlight_.reset();
        if (ec) {
            // After the peer closed, a failed write adds nothing to what the owner knows.
            if (state_ == SocketState::Connected) fail(ec);
            return;
        }
        // Bytes sent while this write ran go out as one further write.
        if (!pending_.empty()) writeNext();
    }

    void fail(const error_code& ec) { failNow(socketErrorFrom(ec)); }

    void failNow(const SocketError& error) {
        // The session is raised and the socket closed before the error handler runs, so the
        // handler may connect again and start a fresh session.
        ++session_;
        error_code ignored;
        socket_.close(ignored);
        dropQueuedBytes();
        state_ = SocketState::Error;
        // The handlers are copied first so that a handler which replaces them is not destroyed
        // while it runs.
        if (auto handlers = handlers_; handlers && handlers->error) handlers->error(error);
    }

    // Errors found inside connect() are reported from the loop, never from the call.
    void failLater(unsigned session, SocketError error) {
        // A close or new connect before this runs changes the session and cancels the report.
        asio::post(context_->io, [self = shared_from_this(), session, error = std::move(error)] {
            if (session == self->session_) self->failNow(error);
        });
    }

    SharedTransportContext context_;
    tcp::socket socket_;
    std::shared_ptr<const TcpLink::Handlers> handlers_;
    SocketState state_ = SocketState::Closed;
    unsigned session_ = 0;
    bool readOnceHandlersSet_ = false;
    std::string remoteAddress_;
    std::uint16_t remotePort_ = 0;
    std::string localAddress_;
    std::string pending_;   // queued, not yet handed to the socket
    std::shared_ptr<std::string> inFlight_;  // being written; shared with the write itself
    bool writing_ = false;
    std::array<char, ReadChunkBytes> buffer_{};
};

class AsioTcpLink final : public TcpLink {
public:
    explicit AsioTcpLink(std::shared_ptr<TcpLinkCore> core) : core_(std::move(core)) {}
    ~AsioTcpLink() override { core_->close(); }

    void setHandlers(Handlers handlers) override { core_->setHandlers(std::move(handlers)); }
    void connect(const std::string& address, std::uint16_t port) override { core_->connect(address, port); }
    bool send(std::string_view bytes) override { return core_->send(bytes); }
    void close() override { core_->close(); }
    SocketState state() const override { return core_->state(); }
    std::string remoteAddress() const override { return core_->remoteAddress(); }
    std::uint16_t remotePort() const override { return core_->remotePort(); }
    std::string localAddress() const override { return core_->localAddress(); }

private:
    std::shared_ptr<TcpLinkCore> core_;
};

class TcpListenerCore : public std::enable_shared_from_this<TcpListenerCore> {
public:
    explicit TcpListenerCore(SharedTransportContext context)
        : context_(std::move(context)), acceptor_(context_->io), retryTimer_(context_->io) {}

    bool listen(const std::string& address, std::uint16_t port, TcpListener::AcceptHandler onAccept,
                SocketError* failure) {
        // Closing first raises the session, so an accept or retry left from an earlier listen does
        // nothing.
        close();
        error_code ec;
        const auto ip = asio::ip::make_address_v4(address, ec);
        // Only dotted IPv4 text can be bound; anything else fails at once with the address error.
        if (ec) return refuse({10049, "Cannot assign requested address"}, failure);
        const tcp::endpoint endpoint(ip, port);
        acceptor_.open(endpoint.protocol(), ec);
        // Each step runs only if all earlier ones succeeded; the first error closes the acceptor
        // and is written to failure when that pointer is given.
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return refuse(socketErrorFrom(ec), failure);
        // Stored behind a shared pointer so onAccept can hold a copy while the handler runs, even
        // if the handler calls listen() again.
        onAccept_ = std::make_shared<const TcpListener::AcceptHandler>(std::move(onAccept));
        state_ = SocketState::Listening;
        acceptNext(session_);
        return true;
    }

    void close() {
        ++session_;
        error_code ignored;
        acceptor_.close(ignored);
        // Cancelling the retry timer ends its wait early; that completion carries the old session
        // and does not accept again.
        retryTimer_.cancel();
        state_ = SocketState::Closed;
    }

    SocketState state() const { return state_; }

    std::uint16_t localPort() const {
        error_code ec;
        const auto local = acceptor_.local_endpoint(ec);
        // 0 when the acceptor is not open. After listening on port 0 this gives the port the
        // system chose.
        return ec ? 0 : local.port();
    }

private:
    bool refuse(const SocketError& error, SocketError* failure) {
        error_code ignored;
        acceptor_.close(ignored);
        state_ = SocketState::Error;
        if (failure) *failure = error;
        return false;
    }

    void acceptNext(unsigned session) {
        acceptor_.async_accept([self = shared_from_this(), session](const error_code& ec, tcp::socket socket) {
            self->onAccept(session, ec, std::move(socket));
        });
    }

    void onAccept(unsigned session, const error_code& ec, tcp::socket socket) {
        if (session != session_) return;
        if (ec) {
            // Out of descriptors and the like: try again a little later rather than spin.
            retryTimer_.expires_after(std::chrono::milliseconds(100));
            // The wait's own error is ignored: a cancel from close() is caught by the session
            // check instead.
            retryTimer_.async_wait([self = shared_from_this(), session](const error_code&) {
                if (session == self->session_) self->acceptNext(session);
            });
            return;
        }
        error_code peerError;
        // Fails when the peer is already gone; such a socket is closed without a report.
        const auto peer = socket.remote_endpoint(peerError);
        const std::string peerAddress = peerError ? std::string() : peer.address().to_string();
        if (peerError || !context_->guard.allows(peerAddress)) {
            if (!peerError)
                context_->reportRefused("TCP connection from " + endpointText(peerAddress, peer.port()) +
                                        " closed by the loopback guard");
            error_code ignored;
            socket.close(ignored);
        } else {
            auto core = std::make_shared<TcpLinkCore>(context_);
            core->adoptAccepted(std::move(socket));
            auto handler = onAccept_;
            // An empty handler lets the new link be dropped, and its wrapper's destructor closes
            // it.
            if (*handler) (*handler)(std::make_unique<AsioTcpLink>(std::move(core)));
        }
        // The accept handler may have closed the listener or listened again; only the same session
        // keeps accepting.
        if (session == session_) acceptNext(session);
    }

    SharedTransportContext context_;
    tcp::acceptor acceptor_;
    asio::steady_timer retryTimer_;
    // Shared with onAccept's local copy, see listen().
    std::shared_ptr<const TcpListener::AcceptHandler> onAccept_;
    SocketState state_ = SocketState::Closed;
    unsigned session_ = 0;
};

class AsioTcpListener final : public TcpListener {
public:
    explicit AsioTcpListener(SharedTransportContext context)
        : core_(std::make_shared<TcpListenerCore>(std::move(context))) {}
    ~AsioTcpListener() override { core_->close(); }

    bool listen(const std::string& address, std::uint16_t port, AcceptHandler onAccept,
                SocketError* failure) override {
        return core_->listen(address, port, std::move(onAccept), failure);
    }
    void close() override { core_->close(); }
    SocketState state() const override { return core_->state(); }
    std::uint16_t localPort() const override { return core_->localPort(); }

private:
    std::shared_ptr<TcpListenerCore> core_;
};

}  // namespace

std::unique_ptr<TcpLink> makeAsioTcpLink(SharedTransportContext context) {
    // The core is created here and owned by the wrapper; accepted links get theirs from the
    // listener through the same wrapper.
    return std::make_unique<AsioTcpLink>(std::make_shared<TcpLinkCore>(std::move(context)));
}

std::unique_ptr<TcpListener> makeAsioTcpListener(SharedTransportContext context) {
    return std::make_unique<AsioTcpListener>(std::move(context));
}

}  // namespace iplib
