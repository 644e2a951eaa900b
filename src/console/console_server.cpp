/*
 * Serves the console over TCP on an io_context. Each accepted connection becomes an HttpSession
 * that reads one request at a time within the configured limits, passes it as a ConsoleRequest to
 * the request handler and writes the answer back. When the answer asks for it, the session hands
 * the socket to a WebSocketSession or an EventStreamSession instead. Those subscribers join
 * Shared::clients, and broadcast queues a message for each client on a channel. Every session
 * reaches Shared through the shared_ptr in its ConnectionSlot, which keeps the count, limits and
 * log alive for pending callbacks. close() stops accepting and closes every open connection.
 */
#include "console/console_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>

#include <array>
#include <deque>
#include <optional>
#include <unordered_set>

namespace iplib::console {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class Subscriber;

// Owned through shared_ptr: each ConnectionSlot and each pending accept or retry callback holds a
// reference, so it outlives the ConsoleServer while any of them exists.
struct ConsoleServer::Shared {
    Shared(asio::io_context& io, ConsoleLimits l, RequestHandler h, ErrorLog e, Greeting g)
        : acceptor(io), retryTimer(io), limits(l), handler(std::move(h)), log(std::move(e)), greeting(std::move(g)) {}

    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    ConsoleLimits limits;
    RequestHandler handler;
    ErrorLog log;
    Greeting greeting;
    std::size_t connections = 0;
    std::size_t refusedInEpisode = 0;  // connections refused since the count was last below the limit
    // Raw pointers, not owners: a subscriber adds itself in join() and removes itself in leave()
    // or in its destructor.
    std::unordered_set<Subscriber*> clients;  // WebSockets and event streams
    // Lets close() reach connections still speaking plain HTTP; each HttpSession adds its stream
    // when built and removes it when destroyed or upgraded.
    std::unordered_set<beast::tcp_stream*> httpStreams;
    bool closed = false;

    void report(const std::string& text) {
        if (log) log(text);
    }
};

namespace {

// A socket whose peer can't be read, one already closed for example, is shown as "?".
std::string peerOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    return ec ? std::string("?") : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// Counts a connection for as long as it lives.
class ConnectionSlot {
public:
    // Every session owns one slot, so connections counts HttpSessions plus subscribers. During an
    // upgrade both exist for a moment, and the count drops back when the HttpSession is released.
    explicit ConnectionSlot(std::shared_ptr<ConsoleServer::Shared> shared) : shared_(std::move(shared)) {
        ++shared_->connections;
    }
    ~ConnectionSlot() {
        // Reports an episode's refusals once, when a slot frees up. With maxConnections 8, eight
        // live and three refused, closing one leaves 7 < 8, which reports 3 and resets the count.
        if (--shared_->connections < shared_->limits.maxConnections && shared_->refusedInEpisode > 0) {
            shared_->report("CONSOLE CONNECTIONS BELOW LIMIT AGAIN, REFUSED MEANWHILE:" +
                            std::to_string(shared_->refusedInEpisode));
            shared_->refusedInEpisode = 0;
        }
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConsoleServer::Shared& shared() { return *shared_; }
    const std::shared_ptr<ConsoleServer::Shared>& handle() const { return shared_; }

private:
    std::shared_ptr<ConsoleServer::Shared> shared_;
};

}  // namespace

// A client of a channel's broadcasts: a WebSocket or an event stream. Its updates wait in
// a queue bounded in bytes; one more than the bound closes the client instead.
class Subscriber : public std::enable_shared_from_this<Subscriber> {
public:
    Subscriber(std::shared_ptr<ConsoleServer::Shared> shared, std::string channel, std::string peer)
        : slot_(std::move(shared)), channel_(std::move(channel)), peer_(std::move(peer)) {}
    // Leaving the set here covers subscribers destroyed without leave(); erasing a pointer that is
    // absent does nothing.
    virtual ~Subscriber() { slot_.shared().clients.erase(this); }

    const std::string& channel() const { return channel_; }
    virtual bool eventStream() const = 0;
    virtual void hardClose() = 0;

    // The message is shared with every other client of the broadcast, and the queue keeps it alive
    // until it is written.
    void send(const std::shared_ptr<const std::string>& message) {
        if (closing_) return;
        // With a bound of 1000 bytes and 900 already queued, a 200-byte update makes 1100, so the
        // client is closed instead of queueing it.
        if (queuedBytes_ + message->size() > slot_.shared().limits.maxWebSocketQueuedBytes) {
            slot_.shared().report("CONSOLE CLIENT TOO SLOW, UPDATES DROPPED AND CLIENT CLOSED:" + peer_ + " (" +
                                  std::to_string(queue_.size()) + " updates, " + std::to_string(queuedBytes_) +
                                  " bytes waiting)");
            hardClose();
            return;
        }
        queue_.push_back(message);
        queuedBytes_ += message->size();
        // Only the first update starts a write; later ones wait, and written() sends them in
        // order, so one write at most is in flight.
        if (queue_.size() == 1) writeFront();
    }

protected:
    virtual void writeFront() = 0;

    void join() { slot_.shared().clients.insert(this); }
    // closing_ turns later sends into no-ops, and leaving the set stops broadcasts from reaching
    // this client.
    void leave() {
        closing_ = true;
        slot_.shared().clients.erase(this);
    }
    // Runs after each write; on error the client leaves with its queue as it stands.
    void written(beast::error_code ec) {
        if (ec) return leave();
        queuedBytes_ -= queue_.front()->size();
        queue_.pop_front();
        // closing_ ends the chain after hardClose even if writes still succeed.
        if (!queue_.empty() && !closing_) writeFront();
    }

    ConnectionSlot slot_;
    std::string channel_;
    std::string peer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    bool closing_ = false;
};

class WebSocketSession final : public Subscriber {
public:
    WebSocketSession(beast::tcp_stream stream, std::shared_ptr<ConsoleServer::Shared> shared, std::string channel)
        : Subscriber(std::move(shared), std::move(channel), peerOf(stream.socket())), socket_(std::move(stream)) {}

    bool eventStream() const override { return false; }

    void accept(http::request<http::string_body> request) {
        // The WebSocket's suggested server timeouts take over here, so the tcp_stream's idle timer
        // from HttpSession is switched off; left on, it would expire a quiet live connection.
        beast::get_lowest_layer(socket_).expires_never();
        socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A client message larger than this fails the read with message_too_big, which is reported
        // below.
        socket_.read_message_max(slot_.shared().limits.maxWebSocketMessageBytes);
        // The handshake answers the request HttpSession already read, and me() in the handler
        // keeps the session alive while it runs.
        socket_.async_accept(request, [self = me()](beast::error_code ec) { self->accepted(ec); });
    }

    // Closes the socket under the WebSocket without a closing handshake; pending reads and writes
    // then fail, and their handlers release the last owners.
    void hardClose() override {
        closing_ = true;
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(socket_).socket().close(ignored);
    }

private:
    std::shared_ptr<WebSocketSession> me() { return std::static_pointer_cast<WebSocketSession>(shared_from_this()); }

    void accepted(beast::error_code ec) {
        // After close() or a failed handshake nothing else is queued, so the session ends when
        // this handler returns.
        if (ec || slot_.shared().closed) return;
        join();
        // The greeting is queued right after join(), before any broadcast can reach the client.
        if (slot_.shared().greeting)
            if (std::string greeting = slot_.shared().greeting(channel_); !greeting.empty())
                send(std::make_shared<const std::string>(std::move(greeting)));
        // The pending read keeps the session alive between writes; when it fails, the session
        // leaves.
        read();
    }

    // Clients have nothing to say; what they send is read (within the size limit) and dropped.
    void read() {
        socket_.async_read(incoming_, [self = me()](beast::error_code ec, std::size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    self->slot_.shared().report("CONSOLE WEBSOCKET MESSAGE TOO LARGE, CLIENT CLOSED:" + self->peer_);
                return self->leave();
            }
            // Empties the buffer so each message starts fresh.
            self->incoming_.consume(self->incoming_.size());
            self->read();
        });
    }

    void writeFront() override {
        // Every update goes out as a text frame.
        socket_.text(true);
        socket_.async_write(asio::buffer(*queue_.front()),
                            [self = me()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    websocket::stream<beast::tcp_stream> socket_;
    beast::flat_buffer incoming_;
};

// Server-Sent Events: a response that stays open, one "data:" event per update.
class EventStreamSession final : public Subscriber {
public:
    EventStreamSession(beast::tcp_stream stream, std::shared_ptr<ConsoleServer::Shared> shared, std::string channel)
        : Subscriber(std::move(shared), std::move(channel), peerOf(stream.socket())), stream_(std::move(stream)) {}

    bool eventStream() const override { return true; }

    // No idle timeout: the stream stays open until the client goes or the server closes.
    void start() {
        stream_.expires_never();
        join();
        // The response head goes out raw as the first queued message, without Content-Length, so
        // the body runs until the connection closes and each later update follows it as one event.
        send(std::make_shared<const std::string>(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nServer: iplib\r\n\r\n"));
        read();
    }

    // As with the WebSocket, closing the socket fails pending operations and ends the session.
    void hardClose() override {
        closing_ = true;
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

private:
    std::shared_ptr<EventStreamSession> me() { return std::static_pointer_cast<EventStreamSession>(shared_from_this()); }

    // Only to see the client go: what it sends is dropped.
    void read() {
        // Any read error, the client's close included, ends the subscription; incoming data lands
        // in the fixed 512-byte array and is ignored.
        stream_.async_read_some(asio::buffer(incoming_), [self = me()](beast::error_code ec, std::size_t) {
            if (ec) return self->leave();
            self->read();
        });
    }

    void writeFront() override {
        // asio::async_write sends the whole string before completing, so a later update never cuts
        // into this one.
        asio::async_write(stream_, asio::buffer(*queue_.front()),
                          [self = me()](beast::error_code ec, std::size_t) { self->written(ec); });
    }

    beast::tcp_stream stream_;
    std::array<char, 512> incoming_{};
};

namespace {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<ConsoleServer::Shared> shared)
        : slot_(std::move(shared)), stream_(std::move(socket)) {
        // Registered so that close() can shut a connection that is still waiting for a request.
        slot_.shared().httpStreams.insert(&stream_);
    }
    ~HttpSession() { slot_.shared().httpStreams.erase(&stream_); }

    void read() {
        const ConsoleLimits& limits = slot_.shared().limits;
        // Each request gets a fresh parser, since a Beast parser takes a single message, and the
        // limits are set anew each time.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
        parser_->body_limit(limits.maxBodyBytes);
        // The idle timer covers both the wait for a request and the reading of all of it.
        stream_.expires_after(std::chrono::seconds(limits.idleSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->received(ec); });
    }

private:
    void received(beast::error_code ec) {
        // Ordinary ends just close, without an answer or a report: the peer closed, the idle
        // timeout fired, close() cancelled the read, the connection was reset, or the server is
        // closed.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || slot_.shared().closed)
            return close();
        // Overrun limits get their own statuses and a report; any other parse error gets 400.
        if (ec == http::error::body_limit) return refuse(413, "request body too large", ec);
        if (ec == http::error::header_limit) return refuse(431, "request header too large", ec);
        if (ec) return refuse(400, "malformed request", ec);
        const auto& message = parser_->get();
        ConsoleRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) {
            // Headers are counted as they are copied, so one more than maxHeaders gets 431 even
            // when the parser took them within its byte limit.
            if (request.headers.size() >= slot_.shared().limits.maxHeaders)
                return refuse(431, "too many request headers", ec);
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = message.body();
        request.webSocketUpgrade = websocket::is_upgrade(message);
        ConsoleResponse answer = slot_.shared().handler(request);
        if (answer.acceptWebSocket) {
            // The pointer leaves httpStreams before the stream is moved out, or close() would
            // later act on a moved-from stream; the parsed request then moves into the handshake.
            slot_.shared().httpStreams.erase(&stream_);
            auto session = std::make_shared<WebSocketSession>(std::move(stream_), slot_.handle(), answer.webSocketChannel);
            session->accept(parser_->release());
            return;
        }
        if (answer.eventStream) {
            // An event stream is handed over the same way, its channel also taken from
            // webSocketChannel.
            slot_.shared().httpStreams.erase(&stream_);
            std::make_shared<EventStreamSession>(std::move(stream_), slot_.handle(), answer.webSocketChannel)->start();
            return;
        }
        // Only refusals are logged. The target is cut at '?' and to 200 characters, which keeps
        // the query, where a token can travel, out of the log.
        if (answer.status == 401 || answer.status == 403)
            slot_.shared().report("CONSOLE REQUEST REFUSED:" + std::to_string(answer.status) + " " + request.method +
                                  " " + targetWithoutQuery(request.target) + " from " + peerOf(stream_.socket()));
        // The connection closes after the answer when the request doesn't ask to keep it, or when
        // an upgrade got anything but 101.
        write(std::move(answer), message.keep_alive() && !request.webSocketUpgrade, message.method() == http::verb::head);
    }

    static std::string targetWithoutQuery(const std::string& target) {
        return target.substr(0, std::min<std::size_t>(target.find('?'), 200));
    }

    // A request that failed to parse leaves the stream in no known state, so this answer always
    // closes the connection.
    void refuse(int status, const std::string& what, beast::error_code ec) {
        slot_.shared().report("CONSOLE REQUEST REFUSED:" + std::to_string(status) + " " + what + " (" + ec.message() +
                              ") from " + peerOf(stream_.socket()));
        write(ConsoleResponse::error(status, what), false, false);
    }

    void write(ConsoleResponse answer, bool keepAlive, bool headOnly) {
        // response_ is a member because async_write reads it after this call returns; it is reset
        // for each answer.
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(answer.status));
        response_.set(http::field::content_type, answer.contentType);
        response_.set(http::field::server, "iplib");
        response_.set("X-Content-Type-Options", "nosniff");
        response_.set("Content-Security-Policy", "default-src 'self'; connect-src 'self'; frame-ancestors 'none'");
        // insert keeps duplicates, so the handler's headers are added beside those set above.
        for (const auto& [name, value] : answer.headers) response_.insert(name, value);
        // A HEAD is answered with the length the GET's body would have.
        const std::size_t length = answer.body.size();
        response_.body() = headOnly ? std::string() : std::move(answer.body);
        response_.keep_alive(keepAlive);
        // prepare_payload sets Content-Length from a HEAD's empty body, so the real length is set
        // again on the next line.
        response_.prepare_payload();
        if (headOnly) response_.content_length(length);
        // On a kept connection the next read starts only once this write completes.
        http::async_write(stream_, response_, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
            if (ec || !keepAlive) return self->close();
            self->read();
        });
    }

    void close() {
        boost::system::error_code ignored;
        // The sending side is shut down before the close so that the peer sees an orderly end
        // after the answer already sent.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    ConnectionSlot slot_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
};

}  // namespace

ConsoleServer::ConsoleServer(asio::io_context& io, ConsoleLimits limits, RequestHandler handler, ErrorLog log,
                             Greeting greeting)
    : shared_(std::make_shared<Shared>(io, limits, std::move(handler), std::move(log), std::move(greeting))) {}

ConsoleServer::~ConsoleServer() { close(); }

// Each step runs only if every earlier one succeeded. On failure the acceptor is closed again so
// that listen can be retried, and the reason goes to *error when a pointer is given.
bool ConsoleServer::listen(const std::string& address, std::uint16_t port, std::string* error) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    const tcp::endpoint endpoint(ip, port);
    if (!ec) shared_->acceptor.open(endpoint.protocol(), ec);
    // reuse_address lets the port be bound again while earlier connections on it linger in
    // TIME_WAIT.
    if (!ec) shared_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) shared_->acceptor.bind(endpoint, ec);
    if (!ec) shared_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = address + " port " + std::to_string(port) + ": " + ec.message();
        boost::system::error_code ignored;
        shared_->acceptor.close(ignored);
        return false;
    }
    accept();
    return true;
}

std::uint16_t ConsoleServer::port() const {
    boost::system::error_code ec;
    const auto endpoint = shared_->acceptor.local_endpoint(ec);
    // Gives 0 when not listening.
    return ec ? 0 : endpoint.port();
}

void ConsoleServer::accept() {
    shared_->acceptor.async_accept([shared = shared_, this](boost::system::error_code ec, tcp::socket socket) {
        // After close() the acceptor's cancellation arrives here, and returning without accepting
        // again ends the loop.
        if (shared->closed) return;
        if (ec) {
            // Out of descriptors, for example: wait a little instead of spinning.
            shared->report("CONSOLE ACCEPT FAILED:" + ec.message());
            // Only the timer starts the next accept, 100 ms later, and close() cancels it.
            shared->retryTimer.expires_after(std::chrono::milliseconds(100));
            shared->retryTimer.async_wait([shared, this](boost::system::error_code waitError) {
                if (!waitError && !shared->closed) accept();
            });
            return;
        }
        if (shared->connections >= shared->limits.maxConnections) {
            // The body "console connection limit reached\n" is 33 bytes, and sizeof minus one
            // drops the terminating null. The send below is non-blocking, so it never waits on the
            // client; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a short or failed
            // send is ignored.
            static constexpr char Busy[] =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 33\r\n"
                "Connection: close\r\n\r\nconsole connection limit reached\n";
            ::send(socket.native_handle(), Busy, sizeof Busy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            // Only an episode's first refusal is reported here; ConnectionSlot reports the total
            // once the count falls below the limit.
            if (shared->refusedInEpisode++ == 0)
                shared->report("CONSOLE CONNECTION LIMIT REACHED, NEW CONNECTIONS REFUSED:" +
                               std::to_string(shared->limits.maxConnections));
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<HttpSession>(std::move(socket), shared)->read();
        }
        // Re-arms for the next connection after either outcome.
        accept();
    });
}

void ConsoleServer::broadcast(const std::string& channel, const std::string& message) {
    // With no clients, not even the copy of the message is made.
    if (shared_->clients.empty()) return;
    const auto plain = std::make_shared<const std::string>(message);
    std::shared_ptr<const std::string> event;  // "data: <message>", made when a stream wants it
    // Owning pointers are gathered first, so each client stays alive through its send and the set
    // itself is not walked while sending.
    std::vector<std::shared_ptr<Subscriber>> clients;
    for (Subscriber* client : shared_->clients)
        if (client->channel() == channel) clients.push_back(client->shared_from_this());
    for (const auto& client : clients) {
        // One "data:" copy serves every event stream and one plain copy every WebSocket, however
        // many clients there are.
        if (client->eventStream() && !event) event = std::make_shared<const std::string>("data: " + message + "\n\n");
        client->send(client->eventStream() ? event : plain);
    }
}

std::size_t ConsoleServer::connections() const { return shared_->connections; }
// Counts every subscriber on the channel, event streams included.
std::size_t ConsoleServer::webSocketClients(const std::string& channel) const {
    std::size_t count = 0;
    for (const Subscriber* client : shared_->clients) count += client->channel() == channel ? 1 : 0;
    return count;
}

void ConsoleServer::close() {
    // Only the first call acts; the destructor calls it too.
    if (shared_->closed) return;
    shared_->closed = true;
    boost::system::error_code ignored;
    shared_->acceptor.close(ignored);
    shared_->retryTimer.cancel();
    // Walks a copy and then clears the set, so the subscribers' later erase calls find nothing.
    for (Subscriber* client : std::vector<Subscriber*>(shared_->clients.begin(), shared_->clients.end()))
        client->hardClose();
    shared_->clients.clear();
    // Closing fails their pending reads with operation_aborted, and received() then closes them.
    for (beast::tcp_stream* stream : std::vector<beast::tcp_stream*>(shared_->httpStreams.begin(), shared_->httpStreams.end()))
        stream->close();
}

}  // namespace iplib::console
