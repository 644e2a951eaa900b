/*
 * Tests the Asio serial port against a pseudo-terminal: the slave side's name is put in
 * IPLIB_SERIAL_PORT_<n>, so `port->open(n, ...)` opens the pty instead of a real device. Each test
 * gets a SerialFixture (loop, network and a port made before any pty exists), creates a
 * PseudoTerminal for the far end, then opens the port. It drives the loop with runUntil while
 * polling `readAvailable` on one side or the master descriptor on the other. The tests cover every
 * byte value in both directions, holding back a full line without loss, refused settings and
 * devices, and a hang-up.
 */
#include "platform/asio_network.h"
#include "platform/asio_serial.h"

#include "system/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

using namespace std::chrono_literals;
using namespace iplib;
using iplib::test::runUntil;

namespace {

// The far end of a serial line: the master side of a pseudo-terminal, whose other side
// the port under test opens through IPLIB_SERIAL_PORT_<n>.
class PseudoTerminal {
public:
    // The variable name is built from the port number, so 71 gives IPLIB_SERIAL_PORT_71; the
    // destructor removes the same variable again.
    explicit PseudoTerminal(int portNumber) : variable_("IPLIB_SERIAL_PORT_" + std::to_string(portNumber)) {
        // O_NONBLOCK makes readNow and writeSome return at once instead of blocking, and O_NOCTTY
        // keeps the pty from becoming the process's controlling terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The device name is only published through the environment once the pty has been granted
        // and unlocked.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        // Raw mode turns off the line discipline, so bytes such as \r, \n or control characters
        // cross unchanged; the tests send all 256 values.
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        ::setenv(variable_.c_str(), ::ptsname(master_), 1);
    }
    // Hangs up first, so the port sees the line go before the override disappears.
    ~PseudoTerminal() {
        hangUp();
        ::unsetenv(variable_.c_str());
    }

    bool ready() const { return master_ >= 0; }
    void hangUp() {
        // Safe to call twice: after the first call master_ is -1 and nothing more is closed.
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // True only if the whole string went out in one call; on the non-blocking descriptor a full
    // line gives a short write or -1, and either counts as failure.
    bool write(const std::string& bytes) { return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }
    // As much of `bytes` as the line takes now; how much that was.
    std::size_t writeSome(std::string_view bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        // A -1 result, for example when the line is full and write would block, is reported as 0
        // bytes taken.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // What the port has written so far (never waits).
    std::string readNow() {
        std::string got;
        char buffer[4096];
        // Stops on 0 or on -1, which is what an empty non-blocking pty returns, so nothing pending
        // gives "".
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

private:
    std::string variable_;
    int master_ = -1;
};

// The port comes from the network before any test opens it, so each test chooses its own port
// number and pty.
struct SerialFixture : ::testing::Test {
    EventLoop loop;
    AsioNetwork network{loop, LoopbackGuard(true), {}};
    std::unique_ptr<SerialPort> port = network.makeSerialPort();
};

}  // namespace

TEST_F(SerialFixture, BytesTravelBothWaysThroughTheOverriddenDevice) {
    PseudoTerminal far(71);
    ASSERT_TRUE(far.ready());
    ASSERT_TRUE(port->open(71, "115200,n,8,1", true));  // a pseudo-terminal has no DTR/RTS: still opens
    EXPECT_TRUE(port->isOpen());
    // Nothing has been written by the far end yet, so there is nothing to read.
    EXPECT_EQ(port->readAvailable(), "");

    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    ASSERT_TRUE(far.write(every + "\r\n"));
    std::string received;
    // The bytes may arrive over several loop turns, so each turn adds whatever the port has
    // buffered until all 258 are in.
    ASSERT_TRUE(runUntil(loop, [&] {
        received += port->readAvailable();
        return received.size() >= every.size() + 2;
    }));
    EXPECT_EQ(received, every + "\r\n");

    // Two separate writes must reach the far end joined, in the order they were made.
    ASSERT_TRUE(port->write("\x02KEY\x03"));
    ASSERT_TRUE(port->write(every));
    std::string written;
    ASSERT_TRUE(runUntil(loop, [&] {
        written += far.readNow();
        return written.size() >= 5 + every.size();
    }));
    EXPECT_EQ(written, "\x02KEY\x03" + every);

    port->close();
    EXPECT_FALSE(port->isOpen());
    // Once closed, the port refuses writes instead of queueing them.
    EXPECT_FALSE(port->write("x"));
}

// Nobody takes what arrives for a while: the port stops reading when its buffer is full,
// the rest waits in the line, and every byte arrives once, in order, when reading resumes.
TEST_F(SerialFixture, FullBufferHoldsTheLineBackAndLosesNothing) {
    PseudoTerminal far(72);
    ASSERT_TRUE(far.ready());
    ASSERT_TRUE(port->open(72, "115200,n,8,1", true));
    std::string sent;
    // Builds "0,1,2,..." until it is at least four times the port's buffer limit, more than the
    // port and the pty together can hold.
    for (std::size_t i = 0; sent.size() < 4 * MaxSerialBufferedBytes; ++i) sent += std::to_string(i) + ",";
    std::size_t written = 0;
    int stalled = 0;
    // Feeds 4096-byte slices while the loop runs for 5 ms each turn, and gives up after 20 turns
    // in a row in which the line took nothing, meaning both the pty and the port are full.
    while (written < sent.size() && stalled < 20) {
        const std::size_t n = far.writeSome(std::string_view(sent).substr(written, 4096));
        written += n;
        stalled = n == 0 ? stalled + 1 : 0;
        // The condition is never true, so this only lets the loop run for 5 ms.
        runUntil(loop, [] { return false; }, 5ms);
    }
    ASSERT_LT(written, sent.size()) << "the line took everything: the port read past its buffer";

    std::string received;
    ASSERT_TRUE(runUntil(loop, [&] {
        received += port->readAvailable();
        // Keeps pushing the rest as draining makes room; `written` grows until the whole of `sent`
        // has been offered.
        written += far.writeSome(std::string_view(sent).substr(written, 4096));
        return received.size() >= sent.size();
    }));
    EXPECT_EQ(received.size(), sent.size());
    // Compared with == rather than EXPECT_EQ so that a mismatch does not print both very long
    // strings.
    EXPECT_TRUE(received == sent) << "bytes lost or out of order";
}

TEST_F(SerialFixture, RefusesBadSettingsAndMissingDevices) {
    // Port 72 is free again, because the previous test's PseudoTerminal removed its variable on
    // destruction.
    PseudoTerminal far(72);
    ASSERT_TRUE(far.ready());
    // Parity "X" is not accepted, so the open fails and the port stays closed.
    EXPECT_FALSE(port->open(72, "9600,X,8,1", false));
    EXPECT_FALSE(port->isOpen());
    ::setenv("IPLIB_SERIAL_PORT_73", "/nonexistent/tty", 1);
    // The override points at a path that does not exist, so the open fails.
    EXPECT_FALSE(port->open(73, "9600,N,8,1", false));
    ::unsetenv("IPLIB_SERIAL_PORT_73");
    EXPECT_FALSE(port->open(0, "9600,N,8,1", false));
    // After the failed attempts, the same port object still opens with valid settings.
    EXPECT_TRUE(port->open(72, "9600,N,8,1", false));
}

TEST_F(SerialFixture, PortClosesWhenTheDeviceGoesAwayKeepingWhatArrived) {
    PseudoTerminal far(74);
    ASSERT_TRUE(far.ready());
    ASSERT_TRUE(port->open(74, "9600,N,8,1", false));
    std::string received;
    ASSERT_TRUE(far.write("last words"));
    ASSERT_TRUE(runUntil(loop, [&] {
        received += port->readAvailable();
        return received == "last words";
    }));
    ASSERT_TRUE(far.write("tail"));
    far.hangUp();
    // The port notices the hang-up by itself and closes, without the test calling close.
    ASSERT_TRUE(runUntil(loop, [&] { return !port->isOpen(); }));
    // Bytes read before the close stay readable afterwards. "tail" was written just before the
    // hang-up and may or may not have been read in time, so both results are accepted.
    received += port->readAvailable();
    EXPECT_TRUE(received == "last words" || received == "last wordstail") << received;
}
