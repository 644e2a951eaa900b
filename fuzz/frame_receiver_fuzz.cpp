// Feeds arbitrary bytes to the receive path of a whole library (a temporary root, a manual
// clock, scripted links): two connected terminals, one wired and one cellular, each with a
// command waiting. The input is a run of arrivals, so it chooses where the stream is cut:
// each arrival is a header byte and up to 63 bytes. Header bits: 0x80 moves the clock on
// by 600 ms and runs a main-cycle tick first (an abort hold ends, a poll may leave), 0x40
// sends to the cellular terminal, the low six bits are the arrival's length.
//
// Checked after every arrival: the receive buffer stays below its bound, the bytes kept
// during an abort hold and the start of a keep-alive echo stay within theirs. Checked for
// every packet delivered, on its own: the frame runs from STX to its one ETX, holds no
// handshake or hold byte, carries a checksum that matches (or "??"), is made of bytes the
// terminal sent in that order, differs from the slot's previous frame, and the packet is
// the terminal's number, a comma and the frame with its address rewritten as it must be.
// At the end every delivered frame has had its ACK.
#include "support/library_fixture.h"
#include "terminal_link/frames.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using iplib::testing::LibraryFixture;
using iplib::testing::StubLinkState;
namespace frames = iplib::frames;

const std::string WiredLine = "0001,127.0.0.5,1024,=X,0,Ethernet";
const std::string CellularLine = "0027,127.0.0.6,1024,=X,0,Cellular";


struct Delivered {
    int slot;
    std::string packet;
    std::string frame;
};

// The frame rules, written again from the protocol rather than taken from the library.
bool wholeAndValid(const std::string& frame) {
    if (frame.size() < 4 || frame.front() != frames::STX || frame.back() != frames::ETX) return false;
    if (frame.find(frames::ETX) != frame.size() - 1) return false;
    for (char c : {frames::ENQ, frames::ACK, frames::Abort, frames::Hold})
        if (frame.find(c) != std::string::npos) return false;
    const std::string received = frame.substr(frame.size() - 3, 2);
    if (received == "??") return true;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) sum += static_cast<unsigned char>(frame[i]);
    static const char* hex = "0123456789ABCDEF";
    return received == std::string{hex[(sum >> 4) & 15], hex[sum & 15]};
}

std::string expectedPacket(const std::string& number, std::string frame) {
    if (frame.size() > 18 && frame[2] != 'S' && frame[2] != 'D') {
        frame[15] = number[number.size() - 2];
        frame[16] = number[number.size() - 1];
    }
    return number + "," + frame;
}

// Whether the frame's bytes appear in the stream in order (bytes between them may have
// been handshake bytes, holds or keep-alive echoes that were taken out).
bool madeOfStreamBytes(const std::string& frame, const std::string& stream) {
    std::size_t at = 0;
    for (char c : frame) {
        at = stream.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

class FrameReceiver {
public:
    FrameReceiver() {
        fixture_.startWith({WiredLine, CellularLine});
        terminals_[0] = fixture_.connect("127.0.0.5");
        terminals_[1] = fixture_.connect("127.0.0.6");
        FUZZ_CHECK(terminals_[0] && terminals_[1]);
        auto& reactions = fixture_.library->inbound().reactions();
        reactions.testTools = [this, next = reactions.testTools](int slot, const std::string& packet) {
            delivered_.push_back({slot, packet, fixture_.library->registry().state(slot).receive.lastFrame});
            if (next) next(slot, packet);
        };
    }

    void run(const std::uint8_t* data, std::size_t size) {
        startInput();
        std::string streams[2];
        std::size_t checkedPackets = 0;
        std::string lastFrames[2];
        std::size_t acks[2] = {0, 0};
        for (std::size_t at = 0; at < size;) {
            const std::uint8_t header = data[at++];
            const int slot = header & 0x40 ? 1 : 0;
            const std::size_t length = std::min<std::size_t>(header & 0x3F, size - at);
            if (header & 0x80) tick(600, acks);
            const std::string arrival(reinterpret_cast<const char*>(data) + at, length);
            at += length;
            // A link the library closed (a terminal that left its polls unanswered) carries
            // nothing more.
            if (terminals_[slot]->state != iplib::SocketState::Connected) continue;
            streams[slot] += arrival;
            terminals_[slot]->peerSends(arrival);
            countAcks(acks);
            checkBounds();
            for (; checkedPackets < delivered_.size(); ++checkedPackets) {
                const Delivered& d = delivered_[checkedPackets];
                FUZZ_CHECK(d.slot == 0 || d.slot == 1);
                FUZZ_CHECK(wholeAndValid(d.frame));
                FUZZ_CHECK(madeOfStreamBytes(d.frame, streams[d.slot]));
                FUZZ_CHECK(d.frame != lastFrames[d.slot]);
                lastFrames[d.slot] = d.frame;
                FUZZ_CHECK(d.packet == expectedPacket(fixture_.library->registry().field(d.slot, 1), d.frame));
            }
        }
        // Holds end and every ACK that waits leaves.
        tick(600, acks);
        tick(600, acks);
        checkBounds();
        std::size_t deliveredTo[2] = {0, 0};
        for (const Delivered& d : delivered_) ++deliveredTo[d.slot];
        FUZZ_CHECK(acks[0] >= deliveredTo[0] && acks[1] >= deliveredTo[1]);
    }

private:
    // Each input starts from fresh links with one command waiting on each, and the
    // customer's software has taken every packet.
    void startInput() {
        auto& library = *fixture_.library;
        for (int slot = 0; slot < 2; ++slot) {
            if (terminals_[slot]->state != iplib::SocketState::Connected) {
                library.connections().reconnectOrKeepAlive(slot);
                terminals_[slot] = fixture_.connect(library.registry().field(slot, 2));
                FUZZ_CHECK(terminals_[slot]);
            }
            library.receivePath().linkEstablished(slot);
            auto& state = library.registry().state(slot);
            state.receive.lastFrame.clear();
            state.transmit.queue.clear();
            state.transmit.holdSeconds = 0;
            state.transmit.retryCount = 0;
            library.dispatcher().dispatch(library.registry().field(slot, 1) + ",HELLO[" + std::string(1, frames::ETX));
            terminals_[slot]->takeSent();
        }
        fixture_.network.sendOrder.clear();
        std::erase_if(fixture_.network.links, [](const auto& link) { return !link->alive; });
        fixture_.removeConfig("FILE_PAQ.OK");
        fixture_.removeConfig("FILE_PAQ.TMP");
        delivered_.clear();
    }

    void tick(int ms, std::size_t (&acks)[2]) {
        fixture_.tick(ms);
        countAcks(acks);
    }

    void countAcks(std::size_t (&acks)[2]) {
        for (int slot = 0; slot < 2; ++slot)
            for (char c : terminals_[slot]->takeSent()) acks[slot] += c == frames::ACK;
    }

    void checkBounds() {
        for (int slot = 0; slot < 2; ++slot) {
            const auto& receive = fixture_.library->registry().state(slot).receive;
            FUZZ_CHECK(receive.buffer.size() < iplib::ReceivePath::BufferLimit);
            FUZZ_CHECK(receive.heldInput.size() <= iplib::ReceivePath::HeldInputLimit);
            FUZZ_CHECK(receive.keepAliveStart.size() < frames::CellularKeepAlive.size());
        }
    }

    LibraryFixture fixture_;
    std::shared_ptr<StubLinkState> terminals_[2];
    std::vector<Delivered> delivered_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FrameReceiver receiver;
    receiver.run(data, size);
    return 0;
}
