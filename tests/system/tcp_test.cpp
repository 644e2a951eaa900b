#include "platform/asio_network.h"
#include "platform/asio_tcp.h"

#include "system/test_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace iplib;
using iplib::test::runUntil;

namespace {

// What a link reported, in order.
struct LinkEvents {
    bool connected = false;
    bool closedByPeer = false;
    std::optional<SocketError> error;
    // Every delivered chunk is appended here, while dataEvents counts how many handler calls
    // delivered them.
    std::string data;
    int dataEvents = 0;

    // The handlers capture `this`, so a LinkEvents must outlive the link it is attached to, or the
    // link's handlers must be replaced first. The order is connected, data, closed by peer, error.
    TcpLink::Handlers handlers() {
        return {[this] { connected = true; },
                [this](std::string_view bytes) {
                    data.append(bytes);
                    ++dataEvents;
                },
                [this] { closedByPeer = true; },
                [this](const SocketError& e) { error = e; }};
    }
};

struct NetworkFixture : ::testing::Test {
    EventLoop loop;
    std::vector<std::string> refusals;
    // Collects any lines the network reports as refusals; the refused-connect test expects none.
    AsioNetwork network{loop, LoopbackGuard(true), [this](const std::string& line) { refusals.push_back(line); }};

    // A listener on 127.0.0.1 and a port of the system's choice, keeping what it accepts.
    std::unique_ptr<TcpListener> listener = network.makeTcpListener();
    // Holding the accepted links keeps them alive; clearing the vector destroys them, which the
    // self-destruction test relies on.
    std::vector<std::unique_ptr<TcpLink>> accepted;

    // Port 0 lets the system choose a port, which is then read back through localPort. EXPECT is
    // used rather than ASSERT because this helper returns a value.
    std::uint16_t listen() {
        SocketError failure;
        EXPECT_TRUE(listener->listen("127.0.0.1", 0,
                                     [this](std::unique_ptr<TcpLink> link) { accepted.push_back(std::move(link)); },
                                     &failure))
            << failure.description;
        EXPECT_EQ(listener->state(), SocketState::Listening);
        return listener->localPort();
    }

    bool waitFor(const std::function<bool()>& condition) { return runUntil(loop, condition); }
};

// Plain blocking socket connected to 127.0.0.1:port, for driving a link from outside.
int rawConnect(std::uint16_t port) {
    // A blocking socket, so connect completes before the function returns. If socket fails, the
    // connect on -1 fails too and -1 is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Repeats the write until every byte has gone out; an error or a zero-byte write gives false.
bool rawWriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    // i=0 gives 0, i=1 gives 7, and i=251 gives (1757+1)&0xFF = 222. The i/251 term shifts the
    // pattern every 251 bytes, so it does not repeat with period 256 and misplaced blocks show up.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

}  // namespace

TEST_F(NetworkFixture, ConnectExchangeBothWaysAndCloseByPeer) {
    const std::uint16_t port = listen();
    auto client = network.makeTcpLink();
    LinkEvents clientEvents;
    client->setHandlers(clientEvents.handlers());
    EXPECT_EQ(client->state(), SocketState::Closed);
    // A link that is not connected refuses to send.
    EXPECT_FALSE(client->send("too early"));
    client->connect("127.0.0.1", port);
    EXPECT_EQ(client->state(), SocketState::Connecting);
    EXPECT_FALSE(clientEvents.connected);  // never from inside the call
    ASSERT_TRUE(waitFor([&] { return clientEvents.connected && accepted.size() == 1; }));
    EXPECT_EQ(client->state(), SocketState::Connected);
    // The addresses and ports are read back from the connected socket: the remote port is the
    // listener's port.
    EXPECT_EQ(client->remoteAddress(), "127.0.0.1");
    EXPECT_EQ(client->remotePort(), port);
    EXPECT_EQ(client->localAddress(), "127.0.0.1");

    TcpLink& server = *accepted[0];
    EXPECT_EQ(server.state(), SocketState::Connected);
    EXPECT_EQ(server.remoteAddress(), "127.0.0.1");
    LinkEvents serverEvents;
    server.setHandlers(serverEvents.handlers());

    // Every byte value, in order, through several queued sends.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Four sends are queued before the loop runs, so order must survive the queue.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(client->send(all));
    ASSERT_TRUE(waitFor([&] { return serverEvents.data.size() == 4 * all.size(); }));
    EXPECT_EQ(serverEvents.data, all + all + all + all);

    ASSERT_TRUE(server.send("\x02" "ACK\x03"));
    ASSERT_TRUE(waitFor([&] { return clientEvents.data == "\x02" "ACK\x03"; }));

    // Closing our own side is immediate. The peer learns of it through closedByPeer, moves to
    // Closing, and keeps its remote address until it closes too.
    server.close();
    EXPECT_EQ(server.state(), SocketState::Closed);
    ASSERT_TRUE(waitFor([&] { return clientEvents.closedByPeer; }));
    EXPECT_EQ(client->state(), SocketState::Closing);
    EXPECT_EQ(client->remoteAddress(), "127.0.0.1");
    EXPECT_FALSE(client->send("after the peer left"));
    client->close();
    EXPECT_EQ(client->state(), SocketState::Closed);
    // The address is cleared only once the link is closed.
    EXPECT_EQ(client->remoteAddress(), "");
    EXPECT_FALSE(clientEvents.error);
    EXPECT_FALSE(serverEvents.closedByPeer);  // closed by ourselves: no event
}

TEST_F(NetworkFixture, ConnectToClosedPortIsRefusedWith10061) {
    // A port that was just free on 127.0.0.1.
    std::uint16_t port;
    {
        // The probe listener is destroyed at the end of the block, which frees the port the system
        // just gave it.
        auto probe = network.makeTcpListener();
        ASSERT_TRUE(probe->listen("127.0.0.1", 0, [](std::unique_ptr<TcpLink>) {}));
        port = probe->localPort();
    }
    auto link = network.makeTcpLink();
    LinkEvents events;
    link->setHandlers(events.handlers());
    link->connect("127.0.0.1", port);
    ASSERT_TRUE(waitFor([&] { return events.error.has_value(); }));
    // The refused connect is reported with number 10061 and this description, leaves the link in
    // Error, and is not recorded as a refusal by the network.
    EXPECT_EQ(events.error->number, 10061);
    EXPECT_EQ(events.error->description, "Connection is forcefully rejected");
    EXPECT_EQ(link->state(), SocketState::Error);
    EXPECT_FALSE(events.connected);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(NetworkFixture, OneDataEventCarriesEverythingThatHadArrived) {
    const std::uint16_t port = listen();
    // The raw client connects; the accepted link has no handlers yet, so nothing is delivered.
    const int raw = rawConnect(port);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(waitFor([&] { return accepted.size() == 1; }));
    // More than one read's worth, written in pieces while the accepted link is not yet
    // reading; then wait until the receiving side has acknowledged all of it, so it is
    // all there when the link starts to read.
    const std::string bytes = patternBytes(90 * 1024);
    // 90 KiB in 10 KiB writes, more than one read can take.
    for (std::size_t at = 0; at < bytes.size(); at += 10 * 1024)
        ASSERT_TRUE(rawWriteAll(raw, bytes.substr(at, 10 * 1024)));
    // TIOCOUTQ reports the bytes still in the send queue, including ones sent but not
    // acknowledged. The loop ends at 0; starting at -1 makes sure it runs at least once.
    for (int unacknowledged = -1; unacknowledged != 0;) {
        ASSERT_EQ(::ioctl(raw, TIOCOUTQ, &unacknowledged), 0);
        std::this_thread::sleep_for(2ms);
    }
    LinkEvents events;
    // Setting the handlers starts delivery. A single data event shows that everything already
    // waiting is handed over in one call.
    accepted[0]->setHandlers(events.handlers());
    ASSERT_TRUE(waitFor([&] { return events.data.size() == bytes.size(); }));
    EXPECT_EQ(events.data, bytes);
    EXPECT_EQ(events.dataEvents, 1);
    ::close(raw);
    // Closing the raw socket reaches the link as closedByPeer.
    ASSERT_TRUE(waitFor([&] { return events.closedByPeer; }));
}

TEST_F(NetworkFixture, OutgoingQueueIsBoundedAndKeepsOrder) {
    const std::uint16_t port = listen();
    auto client = network.makeTcpLink();
    LinkEvents clientEvents;
    client->setHandlers(clientEvents.handlers());
    client->connect("127.0.0.1", port);
    ASSERT_TRUE(waitFor([&] { return clientEvents.connected && accepted.size() == 1; }));

    // A send of exactly MaxTcpQueuedBytes fills the queue to its limit.
    const std::string big = patternBytes(MaxTcpQueuedBytes);
    ASSERT_TRUE(client->send(big));
    EXPECT_FALSE(client->send("x"));  // the queue is full until the loop writes it out
    LinkEvents serverEvents;
    accepted[0]->setHandlers(serverEvents.handlers());
    // Room again once the loop has handed the queue to the system.
    ASSERT_TRUE(waitFor([&] { return client->send("tail"); }));
    ASSERT_TRUE(waitFor([&] { return serverEvents.data.size() == big.size() + 4; }));
    // The bytes arrive in order: the whole block, then "tail".
    EXPECT_EQ(serverEvents.data, big + "tail");
}

TEST_F(NetworkFixture, LinkMayBeDestroyedInsideItsOwnHandlers) {
    const std::uint16_t port = listen();
    std::unique_ptr<TcpLink> client = network.makeTcpLink();
    bool connected = false;
    bool gone = false;
    // The client sends once connected, and drops itself when the peer leaves.
    client->setHandlers({[&] {
                             connected = true;
                             client->send("bye");
                         },
                         {},
                         [&] {
                             client.reset();
                             gone = true;
                         },
                         [&](const SocketError&) {
                             client.reset();
                             gone = true;
                         }});
    client->connect("127.0.0.1", port);
    ASSERT_TRUE(waitFor([&] { return connected && accepted.size() == 1; }));

    // The accepted side drops itself from its data handler.
    std::string got;
    // Clearing `accepted` destroys the server link inside its own data handler. That closes the
    // connection, so the client sees the peer leave and resets itself.
    accepted[0]->setHandlers({{},
                              [&](std::string_view bytes) {
                                  got.append(bytes);
                                  accepted.clear();
                              },
                              {},
                              {}});
    ASSERT_TRUE(waitFor([&] { return accepted.empty() && gone; }));
    EXPECT_EQ(got, "bye");
    EXPECT_EQ(client, nullptr);
}

TEST_F(NetworkFixture, ListenerReportsAPortInUseAndAcceptsManyLinks) {
    const std::uint16_t port = listen();
    auto second = network.makeTcpListener();
    SocketError failure;
    // A second listener on a port already in use fails with 10048 and stays in Error.
    EXPECT_FALSE(second->listen("127.0.0.1", port, [](std::unique_ptr<TcpLink>) {}, &failure));
    EXPECT_EQ(failure.number, 10048);
    EXPECT_EQ(second->state(), SocketState::Error);

    std::vector<std::unique_ptr<TcpLink>> clients;
    // Sized to 5 before any handler is made, so the `this` pointers captured by the handlers stay
    // valid; growing the vector later would move the elements.
    std::vector<LinkEvents> events(5);
    for (auto& e : events) {
        clients.push_back(network.makeTcpLink());
        clients.back()->setHandlers(e.handlers());
        clients.back()->connect("127.0.0.1", port);
    }
    ASSERT_TRUE(waitFor([&] { return accepted.size() == clients.size(); }));
    // Closing the listener leaves the links it has already accepted in `accepted`.
    listener->close();
    EXPECT_EQ(listener->state(), SocketState::Closed);
    auto late = network.makeTcpLink();
    LinkEvents lateEvents;
    late->setHandlers(lateEvents.handlers());
    // With the listener closed, a new connect is refused with 10061.
    late->connect("127.0.0.1", port);
    ASSERT_TRUE(waitFor([&] { return lateEvents.error.has_value(); }));
    EXPECT_EQ(lateEvents.error->number, 10061);
}
