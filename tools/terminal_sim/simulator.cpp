/*
 * Simulates one terminal that listens on a 127.x.x.x address, takes one library connection at a
 * time, answers polls and command frames as its Behaviour says, and sends data frames, punches and
 * faulty traffic. SimulatedTerminal posts each request to the io_context, where Impl owns the
 * link, timers and queues; behaviour, counters, command records and frame timings are also read
 * from other threads under recordsMutex_, and callbacks run under callbacksMutex_. Incoming bytes
 * go readNext, onArrival, the parser, then handle, which counts, notifies, answers and drives the
 * own pace. Outgoing bytes go through write's bounded queue, one async_write at a time; a frame
 * first records its timing and its sequence awaiting an ACK, and ACKs are matched to those
 * sequences in order. start must succeed before any connection is accepted.
 */
#include "terminal_sim/simulator.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace terminal_sim {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
// A library that stops reading must not make the simulator grow without bound.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;
// Past this many sequences awaiting an ACK the oldest is dropped, so a late ACK is matched to a
// newer frame.
constexpr std::size_t kMaxFramesAwaitingAck = 100000;
// Answers beyond this many waiting for their delay are dropped.
constexpr std::size_t kMaxDelayedAnswers = 10000;
// How long a lone FE waits for the rest of a cellular keep-alive before it counts as a
// plain one. The library sends keep-alives seconds apart, so this never merges two.
constexpr auto kQuietLine = std::chrono::milliseconds(100);
// Pause before retrying an accept that failed.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// At most this many punch slots are handled in one timer wakeup.
constexpr int kMaxPunchesPerTick = 1000;
// A terminal's own pace (Behaviour::oneFrameAtATime).
constexpr std::size_t kMaxPunchesInMemory = 100000;
// After a poll is answered at the terminal's own pace, frames wait at most this long for the
// command that ends the exchange.
constexpr auto kLongestExchange = std::chrono::milliseconds(1000);
// Extra wait for frames once that command has arrived.
constexpr auto kSettleAfterExchange = std::chrono::milliseconds(20);
// After the ACK of a frame sent more than once, the next frame waits this long, so a second ACK
// earned by another copy arrives while no frame waits for it and is not taken as the next frame's.
constexpr auto kWaitForSecondAck = std::chrono::milliseconds(300);
// Noise that holds no control byte the library reacts to and does not start a boot report.
const std::string kNoise{"\x00\x11\x7F*", 4};

// Default terminal clock: the computer's local time as MMDDYY and HHMMSS.
TerminalClockReading systemClockReading() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%m%d%y", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    return {date, time};
}

bool parseLoopback(const std::string& text, asio::ip::address_v4& address) {
    error_code ec;
    address = asio::ip::make_address_v4(text, ec);
    return !ec && (address.to_uint() >> 24) == 127;
}

// Zero-padded to at least six digits: 42 gives "000042", while 1234567 keeps all seven.
std::string sixDigits(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(value));
    return text;
}

// One accepted connection. Handlers keep it alive while they are pending; once closed it
// is never used again, so a handler of an old connection can tell by `open`.
struct Link {
    // Both timers run on the socket's executor.
    explicit Link(tcp::socket s)
        : socket(std::move(s)), quietTimer(socket.get_executor()), answerTimer(socket.get_executor()) {}

    tcp::socket socket;
    // Set false by dropLink; every handler of the link checks it before doing anything.
    bool open = true;
    // One buffer for every read; its bytes are fed to the parser before the next read is started.
    std::array<char, 4096> readBuffer{};
    LibraryStreamParser parser;
    asio::steady_timer quietTimer;
    // Bumped on each arrival; a quiet timer acts only if the token it was armed with is still
    // current.
    std::uint64_t quietToken = 0;

    // The front entry is the buffer of the one async_write in flight, so it stays queued until
    // that write completes; queuedBytes counts every queued byte, the in-flight ones included.
    std::deque<std::string> writeQueue;
    std::size_t queuedBytes = 0;
    bool writing = false;

    // Answers held back by the behaviour's delay; all have the same delay, so they fall
    // due in the order they were made.
    asio::steady_timer answerTimer;
    // Each entry holds the time it falls due and the answer byte.
    std::deque<std::pair<SteadyClock::time_point, char>> delayedAnswers;

    // Sequences in the order their frames were sent; each matched ACK takes the front one.
    std::deque<std::uint64_t> framesAwaitingAck;
};
}  // namespace

// Every posted handler holds a shared_ptr to the Impl, so it outlives the SimulatedTerminal until
// its pending work has run.
class SimulatedTerminal::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(asio::io_context& io, Options options)
        : io_(io),
          options_(std::move(options)),
          acceptor_(io),
          acceptRetryTimer_(io),
          punchTimer_(io),
          paceTimer_(io),
          behaviour_(options_.behaviour) {
        // Without a clock in the options, the computer's local time is used.
        if (!options_.terminalClock) options_.terminalClock = systemClockReading;
    }

    asio::io_context& io() { return io_; }
    const Options& options() const { return options_; }

    // ---- called from any thread ----

    void setCallbacks(Callbacks callbacks) {
        std::lock_guard lock(callbacksMutex_);
        callbacks_ = std::move(callbacks);
    }

    bool start(std::string* error) {
        auto fail = [&](std::string reason) {
            // Every error starts with the configured address:port.
            if (error) *error = options_.address + ":" + std::to_string(options_.port) + ": " + reason;
            return false;
        };
        asio::ip::address_v4 address;
        if (!parseLoopback(options_.address, address)) return fail("not a 127.x.x.x address");
        // Only the first call goes on; started_ is set even if a later step fails.
        if (started_.exchange(true)) return fail("already started");
        error_code ec;
        tcp::endpoint endpoint(address, options_.port);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            auto bound = acceptor_.local_endpoint(ec);
            // With port 0 in the options, the port the system chose is recorded for port().
            if (!ec) port_ = bound.port();
        }
        // Any failed step closes the acceptor again and reports that step's message.
        if (ec) {
            error_code ignored;
            acceptor_.close(ignored);
            return fail(ec.message());
        }
        // Accepting begins on the io_context thread.
        asio::post(io_, [self = shared_from_this()] { self->acceptNext(); });
        return true;
    }

    void setBehaviour(const Behaviour& behaviour) {
        std::lock_guard lock(recordsMutex_);
        behaviour_ = behaviour;
    }

    Behaviour behaviour() const {
        std::lock_guard lock(recordsMutex_);
        return behaviour_;
    }

    // The sequence number is taken on the caller's thread so it can be returned at once; the bytes
    // are built now, with the behaviour of this moment, and sent later on the io_context.
    std::uint64_t sendBody(const std::string& body, std::optional<ChecksumMode> mode) {
        std::uint64_t sequence = nextSequence_++;
        std::string bytes = frameBytes(body, mode);
        asio::post(io_, [self = shared_from_this(), sequence, bytes = std::move(bytes)]() mutable {
            self->sendFrame(sequence, std::move(bytes));
        });
        return sequence;
    }

    std::uint64_t sendPunch(const std::string& card) {
        std::uint64_t sequence = nextSequence_++;
        // The punch body reads the terminal clock now, on the caller's thread.
        std::string bytes = frameBytes(punchBody(options_.terminalClock(), options_.addressDigits, card, sequence),
                                       std::nullopt);
        asio::post(io_, [self = shared_from_this(), sequence, bytes = std::move(bytes)]() mutable {
            self->sendFrame(sequence, std::move(bytes));
        });
        return sequence;
    }

    void post(void (Impl::*operation)()) {
        // Runs a member on the io_context, holding the Impl alive until it has run.
        asio::post(io_, [self = shared_from_this(), operation] { ((*self).*operation)(); });
    }

    void sendRaw(std::string bytes) {
        asio::post(io_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
            self->write(std::move(bytes));
        });
    }

    void startPunching(double perSecond, std::string cardPrefix) {
        asio::post(io_, [self = shared_from_this(), perSecond, cardPrefix = std::move(cardPrefix)]() mutable {
            self->beginPunching(perSecond, std::move(cardPrefix));
        });
    }

    std::uint16_t port() const { return port_.load(); }
    bool isConnected() const {
        std::lock_guard lock(recordsMutex_);
        return connected_;
    }
    Counters counters() const {
        std::lock_guard lock(recordsMutex_);
        return counters_;
    }
    std::vector<CommandRecord> commands() const {
        std::lock_guard lock(recordsMutex_);
        // Copies the kept records into a vector under the lock.
        return {commands_.begin(), commands_.end()};
    }
    std::map<std::uint64_t, FrameTiming> frameTimings() const {
        std::lock_guard lock(recordsMutex_);
        return timings_;
    }

    // ---- io_context only ----

    // ---- peer faults (io_context only) ----

    void sendInPieces(std::string bytes, std::size_t pieceBytes, std::chrono::milliseconds pause) {
        // Nothing is sent without a link or with no bytes; a piece size of 0 is treated as 1.
        if (!link_ || bytes.empty()) return;
        sendNextPiece(link_, std::move(bytes), std::max<std::size_t>(1, pieceBytes), pause);
    }

    void sendThenReset(std::string bytes, std::chrono::milliseconds pause) {
        // The link is captured, so a reconnect during the pause is not reset.
        auto link = link_;
        if (!link) return;
        write(std::move(bytes));
        afterPause(pause, [self = shared_from_this(), link] {
            if (link == self->link_) self->dropLink(true);
        });
    }

    void startFlooding(std::string pattern) {
        // An empty pattern is ignored. On a later link, flooding takes up again when a write on
        // that link completes.
        if (pattern.empty()) return;
        floodPattern_ = std::move(pattern);
        flooding_ = true;
        if (link_) topUpFlood(link_);
    }

    // Copies already queued still go out.
    void stopFlooding() { flooding_ = false; }

    void closeLink() { dropLink(false); }
    void resetLink() { dropLink(true); }

    void stopListening() {
        error_code ignored;
        acceptor_.close(ignored);
        acceptRetryTimer_.cancel();
    }

    void stopPunching() {
        // The token bump makes a wait that already completed and is queued do nothing.
        ++punchToken_;
        punchTimer_.cancel();
    }

    void stop() {
        // Listening stops first, so no new link can be adopted while the rest shuts down.
        stopListening();
        stopPunching();
        paceTimer_.cancel();
        dropLink(false);
    }

private:
    // Noise, then the hold byte, then the frame; a mode given by the caller overrides the
    // behaviour's checksum mode.
    std::string frameBytes(const std::string& body, std::optional<ChecksumMode> mode) {
        Behaviour now = behaviour();
        std::string bytes;
        if (now.noiseBeforeFrames) bytes += kNoise;
        if (now.holdBeforeFrames) bytes += bytes::Hold;
        bytes += dataFrame(body, mode.value_or(now.dataChecksums));
        return bytes;
    }

    template <class Member, class... Args>
    void notify(Member Callbacks::*member, Args&&... args) {
        // Callbacks run holding this lock, so setCallbacks waits for a running one.
        std::lock_guard lock(callbacksMutex_);
        auto& callback = callbacks_.*member;
        if (callback) callback(std::forward<Args>(args)...);
    }

    void acceptNext() {
        if (!acceptor_.is_open()) return;
        acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            // A closed acceptor ends the accept loop.
            if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (ec) {
                // Out of descriptors and the like: try again shortly rather than spin.
                self->acceptRetryTimer_.expires_after(kAcceptRetry);
                self->acceptRetryTimer_.async_wait([self](error_code waitError) {
                    if (!waitError) self->acceptNext();
                });
                return;
            }
            self->adopt(std::move(socket));
            self->acceptNext();
        });
    }

    void adopt(tcp::socket socket) {
        // A new connection replaces the current link, which is closed gracefully first.
        dropLink(false);
        error_code ec;
        auto peer = socket.remote_endpoint(ec);
        // The peer is shown as "?" when its endpoint cannot be read.
        std::string peerText = ec ? "?" : peer.address().to_string() + ":" + std::to_string(peer.port());
        socket.set_option(tcp::no_delay(true), ec);
        link_ = std::make_shared<Link>(std::move(socket));
        {
            std::lock_guard lock(recordsMutex_);
            connected_ = true;
            ++counters_.connections;
        }
        notify(&Callbacks::onConnected, peerText);
        // The boot report goes out before reading starts; with neverRead no read is ever started,
        // so the library's bytes stay unread.
        if (auto boot = behaviour().bootOnConnect) write(std::string(1, static_cast<char>(*boot)));
        if (!behaviour().neverRead) readNext(link_);
        // A poll exchange begun on an old link does not hold frames on this one; paceFrames then
        // takes up the own pace on the new link.
        exchangeSince_.reset();
        paceFrames();
    }

    void dropLink(bool abortive) {
        // The exchange makes a second call a no-op.
        auto link = std::exchange(link_, nullptr);
        if (!link) return;
        link->open = false;
        // Recorded before the socket closes, so whoever sees the close sees the record.
        {
            std::lock_guard lock(recordsMutex_);
            connected_ = false;
        }
        error_code ignored;
        // linger(true, 0) makes close reset the connection; otherwise both directions are shut
        // down first for an orderly close.
        if (abortive)
            link->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        else
            link->socket.shutdown(tcp::socket::shutdown_both, ignored);
        link->socket.close(ignored);
        // Cancelled timers wake with an error and handlers of this link see open false, so nothing
        // more happens on it.
        link->quietTimer.cancel();
        link->answerTimer.cancel();
        notify(&Callbacks::onDisconnected);
    }

    void readNext(const std::shared_ptr<Link>& link) {
        link->socket.async_read_some(
            asio::buffer(link->readBuffer), [self = shared_from_this(), link](error_code ec, std::size_t size) {
                // A handler of a link already dropped does nothing; any read error, end of stream
                // included, drops the link.
                if (!link->open) return;
                if (ec) {
                    self->dropLink(false);
                    return;
                }
                self->onArrival(link, std::string_view(link->readBuffer.data(), size));
                // Handling may have dropped the link, so the next read is started only if it is
                // still open.
                if (link->open) self->readNext(link);
            });
    }

    void onArrival(const std::shared_ptr<Link>& link, std::string_view bytes) {
        std::vector<LibraryMessage> messages;
        link->parser.feed(bytes, messages);
        for (const auto& message : messages) {
            // Stops in the middle of a batch if handling a message closed the link.
            if (!link->open) return;
            handle(link, message);
        }
        // Any new bytes mean the line was not quiet, so an earlier quiet timer is invalidated.
        ++link->quietToken;
        // A lone FE waits kQuietLine for the rest of a cellular keep-alive before it is flushed as
        // a plain one.
        if (link->parser.holdsLoneKeepAlive()) waitForQuietLine(link);
    }

    void waitForQuietLine(const std::shared_ptr<Link>& link) {
        link->quietTimer.expires_after(kQuietLine);
        link->quietTimer.async_wait([self = shared_from_this(), link, token = link->quietToken](error_code ec) {
            if (ec || !link->open || token != link->quietToken) return;
            std::vector<LibraryMessage> messages;
            link->parser.flushLoneKeepAlive(messages);
            for (const auto& message : messages) self->handle(link, message);
        });
    }

    void handle(const std::shared_ptr<Link>& link, const LibraryMessage& message) {
        using Kind = LibraryMessage::Kind;
        // One snapshot of the behaviour, so a message is handled under a single behaviour even if
        // another thread changes it.
        Behaviour now = behaviour();
        std::optional<CommandRecord> command;
        std::optional<std::pair<std::uint64_t, SteadyClock::duration>> ack;
        {
            std::lock_guard lock(recordsMutex_);
            switch (message.kind) {
                case Kind::Poll: ++counters_.polls; break;
                case Kind::Command:
                    ++counters_.commands;
                    if (!message.checksumOk) ++counters_.badCommandChecksums;
                    command = CommandRecord{message.text, message.checksumOk, SteadyClock::now()};
                    commands_.push_back(*command);
                    while (commands_.size() > options_.commandsKept) commands_.pop_front();
                    break;
                case Kind::Ack:
                    // An ACK with no frame waiting is counted as unmatched.
                    if (link->framesAwaitingAck.empty()) {
                        ++counters_.unmatchedAcks;
                    } else {
                        ++counters_.acks;
                        std::uint64_t sequence = link->framesAwaitingAck.front();
                        link->framesAwaitingAck.pop_front();
                        // The timing may already be trimmed by timingsKept; the ACK is then
                        // counted but no latency is reported.
                        auto timing = timings_.find(sequence);
                        if (timing != timings_.end()) {
                            timing->second.ackedAt = SteadyClock::now();
                            ack.emplace(sequence, *timing->second.ackedAt - timing->second.sentAt);
                        }
                    }
                    break;
                case Kind::PlainKeepAlive: ++counters_.plainKeepAlives; break;
                case Kind::CellularKeepAlive: ++counters_.cellularKeepAlives; break;
                case Kind::BootInit: ++counters_.bootInits; break;
                case Kind::Unexpected: counters_.unexpectedBytes += message.byteCount; break;
            }
        }
        // Notifications run after recordsMutex_ is released, so a callback can call counters() or
        // commands() without blocking on it.
        notify(&Callbacks::onMessage, message);
        if (command) notify(&Callbacks::onCommand, *command);
        if (ack) notify(&Callbacks::onAck, ack->first, ack->second);

        // A poll is answered with ENQ, and only a command with a good checksum is acknowledged; at
        // the own pace, answering a poll marks the start of an exchange that holds frames back.
        if (message.kind == Kind::Poll && now.answerPolls) {
            if (now.oneFrameAtATime) exchangeSince_ = SteadyClock::now();
            answer(link, now, bytes::ENQ);
        } else if (message.kind == Kind::Command && message.checksumOk && now.ackCommands) {
            answer(link, now, bytes::ACK);
        }
        // At the own pace cellular keep-alives are not echoed, even with echoCellularKeepAlives
        // set.
        if (now.oneFrameAtATime) ownPaceAfter(message.kind, ack ? std::optional<std::uint64_t>(ack->first) : std::nullopt);
        else if (message.kind == Kind::CellularKeepAlive && now.echoCellularKeepAlives)
            write(std::string(kCellularKeepAlive));
    }

    void answer(const std::shared_ptr<Link>& link, const Behaviour& now, char reply) {
        // With abortInsteadOfAnswer every reply becomes the abort byte.
        if (now.abortInsteadOfAnswer) reply = bytes::Abort;
        // An answer is written at once only when nothing is waiting; otherwise it queues behind
        // the waiting ones, so answers keep their order even after the delay is set to zero.
        if (now.answerDelay.count() <= 0 && link->delayedAnswers.empty()) {
            write(std::string(1, reply));
            return;
        }
        if (link->delayedAnswers.size() >= kMaxDelayedAnswers) return;
        link->delayedAnswers.emplace_back(SteadyClock::now() + now.answerDelay, reply);
        // The timer is armed for the first waiting answer only; the handler rearms it for the
        // rest.
        if (link->delayedAnswers.size() == 1) armAnswerTimer(link);
    }

    void armAnswerTimer(const std::shared_ptr<Link>& link) {
        link->answerTimer.expires_at(link->delayedAnswers.front().first);
        link->answerTimer.async_wait([self = shared_from_this(), link](error_code ec) {
            if (ec || !link->open) return;
            auto now = SteadyClock::now();
            // Sends every answer already due in one wakeup, then waits for the next.
            while (!link->delayedAnswers.empty() && link->delayedAnswers.front().first <= now) {
                self->write(std::string(1, link->delayedAnswers.front().second));
                link->delayedAnswers.pop_front();
            }
            if (!link->delayedAnswers.empty()) self->armAnswerTimer(link);
        });
    }

    bool write(std::string bytes) {
        auto link = link_;
        // Refused without a link or when the queue would pass 1 MiB; the false result ends a flood
        // top-up.
        if (!link || link->queuedBytes + bytes.size() > kMaxQueuedBytes) return false;
        link->queuedBytes += bytes.size();
        link->writeQueue.push_back(std::move(bytes));
        if (!link->writing) writeNext(link);
        return true;
    }

    void writeNext(const std::shared_ptr<Link>& link) {
        if (link->writeQueue.empty()) {
            link->writing = false;
            return;
        }
        link->writing = true;
        asio::async_write(link->socket, asio::buffer(link->writeQueue.front()),
                          [self = shared_from_this(), link](error_code ec, std::size_t) {
                              if (!link->open) return;
                              // The completed buffer leaves the queue before an error is checked,
                              // so queuedBytes stays right until the link is dropped.
                              link->queuedBytes -= link->writeQueue.front().size();
                              link->writeQueue.pop_front();
                              if (ec) {
                                  self->dropLink(false);
                                  return;
                              }
                              // The flood is topped up before the next write, so the queue does
                              // not run dry between copies.
                              self->topUpFlood(link);
                              self->writeNext(link);
                          });
    }

    // The timing is written before the bytes go: Asio may send them during the call, and
    // the library's ACK must find its frame.
    void sendFrame(std::uint64_t sequence, std::string bytes) {
        // The same bound as write, so a frame that cannot be queued gets no timing and no awaiting
        // entry and is only counted as not sent.
        bool fits = link_ && link_->queuedBytes + bytes.size() <= kMaxQueuedBytes;
        {
            std::lock_guard lock(recordsMutex_);
            if (!fits) {
                ++counters_.framesNotSent;
                return;
            }
            ++counters_.framesSent;
            timings_[sequence] = FrameTiming{SteadyClock::now(), std::nullopt};
            while (timings_.size() > options_.timingsKept) timings_.erase(timings_.begin());
        }
        link_->framesAwaitingAck.push_back(sequence);
        // Caps the awaiting list at kMaxFramesAwaitingAck by dropping the oldest.
        if (link_->framesAwaitingAck.size() > kMaxFramesAwaitingAck) link_->framesAwaitingAck.pop_front();
        write(std::move(bytes));
    }

    void afterPause(std::chrono::milliseconds pause, std::function<void()> then) {
        // The handler owns the timer, which lives until it has run.
        auto timer = std::make_shared<asio::steady_timer>(io_, pause);
        timer->async_wait([timer, then = std::move(then)](error_code ec) {
            if (!ec) then();
        });
    }

    void sendNextPiece(std::shared_ptr<Link> link, std::string rest, std::size_t pieceBytes,
                       std::chrono::milliseconds pause) {
        afterPause(pause, [self = shared_from_this(), link, rest = std::move(rest), pieceBytes, pause]() mutable {
            // Stops if the link was replaced or closed during the pause.
            if (link != self->link_ || !link->open) return;
            self->write(rest.substr(0, pieceBytes));
            // min keeps the last, shorter piece within range.
            rest.erase(0, std::min(pieceBytes, rest.size()));
            if (!rest.empty()) self->sendNextPiece(link, std::move(rest), pieceBytes, pause);
        });
    }

    // Keeps two copies of the pattern queued, so the socket never waits for the next one.
    void topUpFlood(const std::shared_ptr<Link>& link) {
        if (!flooding_ || link != link_ || !link->open) return;
        // Two copies queued: one in flight and one ready behind it.
        while (link->writeQueue.size() < 2) {
            if (!write(floodPattern_)) return;
            std::lock_guard lock(recordsMutex_);
            counters_.floodedBytes += floodPattern_.size();
        }
    }

    void beginPunching(double perSecond, std::string cardPrefix) {
        stopPunching();
        // A rate that is not positive, NaN included, leaves punching stopped.
        if (!(perSecond > 0)) return;
        // Period is 1/perSecond: 4 per second gives 250 ms; a period that rounds to zero becomes
        // one clock tick.
        punchPeriod_ = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / perSecond));
        if (punchPeriod_.count() <= 0) punchPeriod_ = SteadyClock::duration(1);
        punchPrefix_ = std::move(cardPrefix);
        nextPunchAt_ = SteadyClock::now() + punchPeriod_;
        armPunchTimer(punchToken_);
    }

    void armPunchTimer(std::uint64_t token) {
        punchTimer_.expires_at(nextPunchAt_);
        punchTimer_.async_wait([self = shared_from_this(), token](error_code ec) {
            // A stale token means punching was stopped or restarted, so this chain ends.
            if (ec || token != self->punchToken_) return;
            self->punchWhatIsDue();
            self->armPunchTimer(token);
        });
    }

    // Punches only while a library is connected, so that the sequence a consumer sees has
    // no gap the library is not responsible for. Falling far behind (a stalled
    // io_context) does not end in an endless burst: the schedule restarts from now.
    void punchWhatIsDue() {
        auto now = SteadyClock::now();
        const bool ownPace = behaviour().oneFrameAtATime;
        // With a 1 ms period and a 5 s stall, 5000 slots are due: 1000 are handled here and the
        // schedule then restarts from now, skipping the other 4000.
        for (int i = 0; i < kMaxPunchesPerTick && nextPunchAt_ <= now; ++i) {
            // A slot without a link uses no sequence number and sends nothing.
            if (link_) {
                std::uint64_t sequence = nextSequence_++;
                std::string card = punchPrefix_ + sixDigits(sequence);
                std::string bytes = frameBytes(punchBody(options_.terminalClock(), options_.addressDigits, card, sequence),
                                               std::nullopt);
                if (!ownPace) {
                    sendFrame(sequence, std::move(bytes));
                } else if (punchesInMemory_.size() < kMaxPunchesInMemory) {
                    punchesInMemory_.emplace_back(sequence, std::move(bytes));
                } else {
                    std::lock_guard lock(recordsMutex_);
                    ++counters_.punchesNotKept;
                }
            }
            nextPunchAt_ += punchPeriod_;
        }
        if (nextPunchAt_ <= now) nextPunchAt_ = now + punchPeriod_;
        if (ownPace) paceFrames();
    }

    // ---- a terminal's own pace (Behaviour::oneFrameAtATime) ----

    void ownPaceAfter(LibraryMessage::Kind kind, std::optional<std::uint64_t> ackedSequence) {
        using Kind = LibraryMessage::Kind;
        const auto now = SteadyClock::now();
        // A command after an answered poll ends the exchange, and frames wait kSettleAfterExchange
        // more.
        if (kind == Kind::Command && exchangeSince_) {
            exchangeSince_.reset();
            holdFramesUntil_ = std::max(holdFramesUntil_, now + kSettleAfterExchange);
        }
        // Only an ACK of the frame still waiting clears it; after more than one copy, the next
        // frame waits kWaitForSecondAck.
        if (ackedSequence && unacknowledged_ && unacknowledged_->sequence == *ackedSequence) {
            if (unacknowledged_->copies > 1) holdFramesUntil_ = std::max(holdFramesUntil_, now + kWaitForSecondAck);
            unacknowledged_.reset();
        }
        paceFrames();
    }

    // Sends the next frame, or the unacknowledged one again, when it is time; otherwise
    // sets the pace timer for when it will be.
    void paceFrames() {
        // Decides in order: an exchange in progress waits up to kLongestExchange, a hold waits its
        // end, an unacknowledged frame is resent when due, else the next punch in memory is sent.
        // With a 3 s resendAfter, a frame sent at 0 with no ACK goes again at 3 s and the next
        // wake is at 6 s.
        if (!link_ || !behaviour().oneFrameAtATime) return;
        const auto now = SteadyClock::now();
        if (exchangeSince_ && now - *exchangeSince_ >= kLongestExchange) exchangeSince_.reset();
        SteadyClock::time_point wakeAt = SteadyClock::time_point::max();
        if (exchangeSince_) {
            wakeAt = *exchangeSince_ + kLongestExchange;
        } else if (holdFramesUntil_ > now && (unacknowledged_ || !punchesInMemory_.empty())) {
            wakeAt = holdFramesUntil_;
        } else if (unacknowledged_) {
            // On a different link the frame is resent at once.
            const bool sameLink = unacknowledged_->link.lock() == link_;
            const auto resendAt = sameLink ? unacknowledged_->sentAt + behaviour().resendAfter : now;
            if (resendAt <= now) {
                resendUnacknowledged(now);
                wakeAt = now + behaviour().resendAfter;
            } else {
                wakeAt = resendAt;
            }
        } else if (!punchesInMemory_.empty()) {
            auto [sequence, bytes] = std::move(punchesInMemory_.front());
            punchesInMemory_.pop_front();
            unacknowledged_ = Unacknowledged{sequence, bytes, now, link_, 1};
            sendFrame(sequence, std::move(bytes));
            wakeAt = now + behaviour().resendAfter;
        }
        // Nothing to send or wait for: no timer is set.
        if (wakeAt == SteadyClock::time_point::max()) return;
        // Setting the expiry cancels a pending wait, whose handler then sees an error and does
        // nothing.
        paceTimer_.expires_at(wakeAt);
        paceTimer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->paceFrames();
        });
    }

    // The same bytes again. The ACK it may earn is matched to this frame: on a new link the
    // frame waits for it afresh; on the same link the first copy's place in line stands.
    void resendUnacknowledged(SteadyClock::time_point now) {
        auto& frame = *unacknowledged_;
        // On a new link the sequence is added to the awaiting list; on the same link its single
        // entry stands.
        if (frame.link.lock() != link_) {
            link_->framesAwaitingAck.push_back(frame.sequence);
            frame.link = link_;
        }
        frame.sentAt = now;
        ++frame.copies;
        {
            std::lock_guard lock(recordsMutex_);
            ++counters_.resends;
        }
        // Plain write, not sendFrame: no new timing, so latency is measured from the first copy
        // and framesSent does not grow.
        write(frame.bytes);
    }

    asio::io_context& io_;
    Options options_;
    tcp::acceptor acceptor_;
    asio::steady_timer acceptRetryTimer_;
    // Atomic because start may be called from any thread.
    std::atomic<bool> started_{false};
    // Read by port() on other threads.
    std::atomic<std::uint16_t> port_{0};
    std::shared_ptr<Link> link_;
    // Shared by frames from callers' threads and punches on the io_context thread, so every frame
    // gets its own number.
    std::atomic<std::uint64_t> nextSequence_{1};

    bool flooding_ = false;
    std::string floodPattern_;

    asio::steady_timer punchTimer_;
    // Each stop or restart bumps it, ending the old punch timer's chain.
    std::uint64_t punchToken_ = 0;
    SteadyClock::duration punchPeriod_{};
    SteadyClock::time_point nextPunchAt_{};
    std::string punchPrefix_;

    // A terminal's own pace: punches not yet sent, the frame waiting for its ACK, and
    // when the next frame may go.
    struct Unacknowledged {
        std::uint64_t sequence;
        std::string bytes;
        SteadyClock::time_point sentAt;  // the last copy
        std::weak_ptr<Link> link;        // the link the last copy went on
        int copies;
    };
    std::deque<std::pair<std::uint64_t, std::string>> punchesInMemory_;
    std::optional<Unacknowledged> unacknowledged_;
    std::optional<SteadyClock::time_point> exchangeSince_;
    // Frames may not go before this time.
    SteadyClock::time_point holdFramesUntil_{};
    asio::steady_timer paceTimer_;

    // Callbacks run with this held, so that clearing them waits for a running one.
    std::recursive_mutex callbacksMutex_;
    Callbacks callbacks_;

    // Mutable so the const getters can lock it.
    mutable std::mutex recordsMutex_;
    // Set from any thread, read on the io_context thread; always accessed under recordsMutex_.
    Behaviour behaviour_;
    bool connected_ = false;
    Counters counters_;
    std::deque<CommandRecord> commands_;
    std::map<std::uint64_t, FrameTiming> timings_;
};

SimulatedTerminal::SimulatedTerminal(asio::io_context& io, Options options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {}

SimulatedTerminal::~SimulatedTerminal() {
    // Callbacks are cleared first, waiting for a running one, so none runs after the destructor;
    // stop runs later on the io_context.
    impl_->setCallbacks({});
    impl_->post(&Impl::stop);
}

void SimulatedTerminal::setCallbacks(Callbacks callbacks) { impl_->setCallbacks(std::move(callbacks)); }
bool SimulatedTerminal::start(std::string* error) { return impl_->start(error); }
void SimulatedTerminal::setBehaviour(const Behaviour& behaviour) { impl_->setBehaviour(behaviour); }
Behaviour SimulatedTerminal::behaviour() const { return impl_->behaviour(); }

std::uint64_t SimulatedTerminal::sendDataFrame(const std::string& body) { return impl_->sendBody(body, std::nullopt); }
std::uint64_t SimulatedTerminal::sendDataFrame(const std::string& body, ChecksumMode mode) {
    return impl_->sendBody(body, mode);
}
std::uint64_t SimulatedTerminal::sendRecord(char recordClass, char typeLetter, const std::string& fields) {
    // The record body reads the terminal clock now, on the caller's thread.
    return impl_->sendBody(recordBody(recordClass, typeLetter, impl_->options().terminalClock(),
                                      impl_->options().addressDigits, fields),
                           std::nullopt);
}
std::uint64_t SimulatedTerminal::sendPunch(const std::string& card) { return impl_->sendPunch(card); }

void SimulatedTerminal::startPunching(double perSecond, std::string cardPrefix) {
    impl_->startPunching(perSecond, std::move(cardPrefix));
}
void SimulatedTerminal::stopPunching() { impl_->post(&Impl::stopPunching); }

// The boot report is one raw byte, not a framed body.
void SimulatedTerminal::sendBoot(BootReport report) { impl_->sendRaw(std::string(1, static_cast<char>(report))); }
void SimulatedTerminal::sendRaw(const std::string& bytes) { impl_->sendRaw(bytes); }

void SimulatedTerminal::sendInPieces(const std::string& bytes, std::size_t pieceBytes, std::chrono::milliseconds pause) {
    // The shared Impl is captured, so the work runs even if the SimulatedTerminal is gone by then.
    asio::post(impl_->io(), [impl = impl_, bytes, pieceBytes, pause]() mutable {
        impl->sendInPieces(std::move(bytes), pieceBytes, pause);
    });
}
void SimulatedTerminal::sendThenReset(const std::string& bytes, std::chrono::milliseconds pause) {
    asio::post(impl_->io(), [impl = impl_, bytes, pause]() mutable { impl->sendThenReset(std::move(bytes), pause); });
}
void SimulatedTerminal::startFlooding(std::string pattern) {
    asio::post(impl_->io(), [impl = impl_, pattern = std::move(pattern)]() mutable {
        impl->startFlooding(std::move(pattern));
    });
}
void SimulatedTerminal::stopFlooding() { impl_->post(&Impl::stopFlooding); }

void SimulatedTerminal::closeLink() { impl_->post(&Impl::closeLink); }
void SimulatedTerminal::resetLink() { impl_->post(&Impl::resetLink); }
void SimulatedTerminal::stopListening() { impl_->post(&Impl::stopListening); }
void SimulatedTerminal::stop() { impl_->post(&Impl::stop); }

const std::string& SimulatedTerminal::address() const { return impl_->options().address; }
// The bound port, 0 until start succeeds.
std::uint16_t SimulatedTerminal::port() const { return impl_->port(); }
bool SimulatedTerminal::isConnected() const { return impl_->isConnected(); }
Counters SimulatedTerminal::counters() const { return impl_->counters(); }
std::vector<CommandRecord> SimulatedTerminal::commands() const { return impl_->commands(); }
std::map<std::uint64_t, FrameTiming> SimulatedTerminal::frameTimings() const { return impl_->frameTimings(); }

}  // namespace terminal_sim
