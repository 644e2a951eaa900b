#include "exchange/packet_spool.h"

#include "core/terminal_registry.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace iplib {

namespace {

constexpr std::uint64_t HashStart = 1469598103934665603ull;
// Marks a spool line that is not a plain packet-file line (see spoolLine).
constexpr char RouteMark = '\x01';

// FNV-1a of one more line (followed by LF, which no spooled line holds).
std::uint64_t mixLine(std::uint64_t h, const std::string& line) {
    for (unsigned char c : line) {
        h ^= c;
        h *= 1099511628211ull;
    }
    h ^= '\n';
    h *= 1099511628211ull;
    return h;
}

std::string withoutLineEnds(std::string line) {
    return text::removeByte(text::removeByte(line, '\r'), '\n');
}

std::string hex64(std::uint64_t value) {
    char buf[17];
    auto end = std::to_chars(buf, buf + sizeof buf, value, 16).ptr;
    return std::string(buf, end);
}

// One line of the spool file for a transformed packet and its route:
//   a packet-file line as it is (with one more mark in front when it begins with the mark);
//   a line for a file of its own as mark, length of the path, ":", path, line.
std::string spoolLine(const PacketRoute& route, const std::string& line) {
    if (route.to == PacketRoute::To::OwnFile)
        return RouteMark + std::to_string(route.ownFile.size()) + ":" + route.ownFile + line;
    return line.empty() || line[0] != RouteMark ? line : RouteMark + line;
}

// The route and line of a spool line. A marked line that does not parse is taken as a
// packet-file line as it stands, rather than lost.
PacketRoute routeOf(const std::string& spooled, std::string& line) {
    if (spooled.empty() || spooled[0] != RouteMark) {
        line = spooled;
        return {};
    }
    if (spooled.size() > 1 && spooled[1] == RouteMark) {
        line = spooled.substr(1);
        return {};
    }
    std::size_t pathSize = 0;
    const char* begin = spooled.data() + 1;
    const char* end = spooled.data() + spooled.size();
    auto [p, ec] = std::from_chars(begin, end, pathSize);
    if (ec == std::errc() && p != begin && p < end && *p == ':' &&
        pathSize <= static_cast<std::size_t>(end - p - 1) && pathSize > 0) {
        const std::size_t pathStart = static_cast<std::size_t>(p - spooled.data()) + 1;
        line = spooled.substr(pathStart + pathSize);
        return {PacketRoute::To::OwnFile, spooled.substr(pathStart, pathSize)};
    }
    line = spooled;
    return {};
}

// The "count hash" records of the sent file, oldest first; lines that are not one are
// left out (a record torn by a crash among them).
std::vector<std::pair<std::size_t, std::uint64_t>> parseSentRecords(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::size_t, std::uint64_t>> records;
    for (const auto& raw : lines) {
        const std::string t = text::trim(raw);
        const auto space = t.find(' ');
        if (space == std::string::npos) continue;
        std::size_t count = 0;
        std::uint64_t hash = 0;
        const char* p = t.data();
        auto r1 = std::from_chars(p, p + space, count);
        auto r2 = std::from_chars(p + space + 1, p + t.size(), hash, 16);
        if (r1.ec == std::errc() && r1.ptr == p + space && r2.ec == std::errc() && r2.ptr == p + t.size())
            records.emplace_back(count, hash);
    }
    return records;
}

// How many first lines the newest matching record says are written (0 when none matches),
// and their hash.
std::pair<std::size_t, std::uint64_t> writtenLines(const std::vector<std::string>& lines,
                                                   const std::vector<std::pair<std::size_t, std::uint64_t>>& records) {
    std::size_t longest = 0;
    for (const auto& r : records) longest = std::max(longest, r.first);
    std::unordered_map<std::size_t, std::uint64_t> prefixHash;  // only at the counts asked for
    std::uint64_t h = HashStart;
    for (std::size_t i = 0; i <= std::min(longest, lines.size()); ++i) {
        prefixHash[i] = h;
        if (i < lines.size()) h = mixLine(h, lines[i]);
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        auto found = prefixHash.find(it->first);
        if (found != prefixHash.end() && found->second == it->second) return *it;
    }
    return {0, HashStart};
}

}  // namespace

PacketSpool::PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock)
    : PacketSpool(linkFiles, files, logs, clock, Limits{}) {}

PacketSpool::PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock, Limits limits)
    : linkFiles_(linkFiles), files_(files), logs_(logs), clock_(clock), limits_(limits), prefixHash_(HashStart) {}

void PacketSpool::setConfigFolder(std::string folder) {
    folder_ = folder.empty() ? std::string() : withTrailingSlash(std::move(folder));
}

std::string PacketSpool::spoolPath() const { return folder_.empty() ? std::string() : folder_ + "PAQ_SPOOL.TXT"; }
std::string PacketSpool::sentPath() const { return folder_.empty() ? std::string() : folder_ + "PAQ_SPOOL_SENT.TXT"; }
std::string PacketSpool::compactPath() const { return folder_ + ".PAQ_SPOOL.TXT.compact"; }

void PacketSpool::restore() {
    // Packets waiting already were appended to the spool file too; taking the file back
    // now would double them.
    if (folder_.empty() || !waiting_.empty()) return;
    files_.remove(compactPath());  // a compaction the stop interrupted: the old file is whole
    LineReadLimits limits;
    limits.maxLines = 2 * limits_.maxWaiting + limits_.compactMinimum + 1;  // the most a spool file holds
    auto lines = files_.readLines(spoolPath(), limits);
    if (!lines) return;

    // Every line was written with its CR LF: a size two bytes short of that is a last
    // line whose append the stop cut.
    std::uint64_t whole = 0;
    for (const auto& l : *lines) whole += l.size() + 2;
    if (!lines->empty() && files_.size(spoolPath()) == std::optional<std::uint64_t>(whole - 2)) {
        logs_.error("PACKET SPOOL: half-written last line dropped from " + spoolPath() + ": " + lines->back(),
                    NO_TERMINAL_INDEX);
        lines->pop_back();
        fileInStep_ = false;  // rewritten without it
    }

    const auto records = parseSentRecords(files_.readLines(sentPath(), {}).value_or(std::vector<std::string>{}));
    const auto [skip, skipHash] = writtenLines(*lines, records);
    writtenPrefix_ = skip;
    prefixHash_ = skipHash;
    sentRecords_ = records.size();

    std::size_t take = lines->size() - skip;
    if (take > limits_.maxWaiting) {
        logs_.error("PACKET SPOOL: " + std::to_string(take - limits_.maxWaiting) + " packets past the limit of " +
                        std::to_string(limits_.maxWaiting) + " dropped from " + spoolPath(),
                    NO_TERMINAL_INDEX);
        take = limits_.maxWaiting;
        fileInStep_ = false;
    }
    for (std::size_t i = skip; i < skip + take; ++i) waiting_.push_back(std::move((*lines)[i]));
    nextTryMs_ = 0;

    if (waiting_.empty()) {
        // Everything in it was written before the stop.
        clearSpoolFile();
        return;
    }
    logs_.error("PACKET SPOOL: " + std::to_string(waiting_.size()) + " packets taken back from " + spoolPath(),
                NO_TERMINAL_INDEX);
}

void PacketSpool::deliver(std::string packet) {
    const PacketRoute route = linkFiles_.transformPacket(packet);
    if (route.to == PacketRoute::To::Nowhere) return;
    packet = withoutLineEnds(std::move(packet));
    if (!waiting_.empty()) {
        keep(spoolLine(route, packet));  // behind the waiting ones
        return;
    }
    std::string line = packet;
    if (linkFiles_.writePacket(route, line) == 1) return;
    keep(spoolLine(route, packet));
    noteFailure(clock_.now().epochMilliseconds(),
                route.to == PacketRoute::To::OwnFile ? route.ownFile
                                                     : linkFiles_.basePath(LinkFileId::Packets) + ".TMP");
}

void PacketSpool::keep(std::string spooled) {
    if (waiting_.size() >= limits_.maxWaiting) {
        logs_.error("PACKET DROPPED, SPOOL FULL (" + std::to_string(limits_.maxWaiting) + " waiting): " + spooled,
                    NO_TERMINAL_INDEX);
        return;
    }
    if (folder_.empty()) {
        waiting_.push_back(std::move(spooled));
        return;
    }
    // A new spool file begins: records left by an interrupted clean-up must not apply to it.
    if (waiting_.empty() && writtenPrefix_ == 0 && fileInStep_) {
        files_.remove(sentPath());
        sentRecords_ = 0;
    }
    waiting_.push_back(std::move(spooled));
    if (fileInStep_ && !files_.append(spoolPath(), waiting_.back() + "\r\n")) {
        fileInStep_ = false;
        if (!fileTroubleShown_) {
            fileTroubleShown_ = true;
            const std::string text = "PACKET SPOOL FILE WRITE FAILED: waiting packets kept in memory only";
            logs_.error(text + " (" + spoolPath() + ")", NO_TERMINAL_INDEX);
            logs_.showError(text);
        }
    }
}

void PacketSpool::noteFailure(std::int64_t nowMs, const std::string& what) {
    nextTryMs_ = nowMs + limits_.retryIntervalMs;
    if (failing_) return;
    failing_ = true;
    writtenThisEpisode_ = 0;
    const std::string text = "PACKET FILE WRITE FAILED: packets kept in spool";
    logs_.error(text + " (" + what + ")", NO_TERMINAL_INDEX);
    logs_.showError(text);
}

bool PacketSpool::due(std::int64_t nowMs) const {
    // A clock set back must not hold the packets for as long as it jumped.
    return nowMs >= nextTryMs_ || nextTryMs_ - nowMs > limits_.retryIntervalMs;
}

void PacketSpool::tick(const DateTime& now) {
    if (waiting_.empty()) return;
    const std::int64_t nowMs = now.epochMilliseconds();
    if (!folder_.empty()) compactStep(nowMs);
    if (!due(nowMs)) return;

    std::size_t written = 0;
    std::string failedRoute;
    while (!waiting_.empty() && written < limits_.maxWritesPerTick) {
        std::string line;
        const PacketRoute route = routeOf(waiting_.front(), line);
        if (linkFiles_.writePacket(route, line) != 1) {
            failedRoute = route.to == PacketRoute::To::OwnFile ? route.ownFile
                                                               : linkFiles_.basePath(LinkFileId::Packets) + ".TMP";
            break;
        }
        // Out of the queue before the next one is tried: a packet is written once.
        const std::string& done = waiting_.front();
        prefixHash_ = mixLine(prefixHash_, done);
        ++writtenPrefix_;
        if (compaction_) {
            if (headSeq_ < compaction_->nextSeq) {
                compaction_->writtenHash = mixLine(compaction_->writtenHash, done);
                ++compaction_->writtenLines;
            } else {
                giveUpCompaction(nowMs);  // overtaken: the spool is draining
            }
        }
        waiting_.pop_front();
        ++headSeq_;
        ++written;
    }
    if (!failedRoute.empty()) noteFailure(nowMs, failedRoute);
    else nextTryMs_ = 0;
    if (written == 0) return;

    writtenThisEpisode_ += written;
    recordProgress();
    if (waiting_.empty() && failing_) {
        failing_ = false;
        const std::string text =
            "PACKET FILE WRITE WORKS AGAIN: " + std::to_string(writtenThisEpisode_) + " packets written from spool";
        logs_.error(text, NO_TERMINAL_INDEX);
        logs_.showError(text);
    }
}

void PacketSpool::recordProgress() {
    if (folder_.empty()) {
        writtenPrefix_ = 0;
        prefixHash_ = HashStart;
        return;
    }
    if (waiting_.empty()) {
        clearSpoolFile();
        return;
    }
    if (fileInStep_) appendSentRecord(writtenPrefix_, prefixHash_);
}

bool PacketSpool::appendSentRecord(std::size_t count, std::uint64_t hash, bool mayReplace) {
    const std::string record = std::to_string(count) + " " + hex64(hash) + "\r\n";
    if (mayReplace && sentRecords_ >= limits_.maxSentRecords) {
        if (!files_.replace(sentPath(), record)) return false;
        sentRecords_ = 1;
        return true;
    }
    // A record that could not be written leaves the older ones: a restart would repeat
    // more packets, never lose one.
    if (!files_.append(sentPath(), record)) return false;
    ++sentRecords_;
    return true;
}

void PacketSpool::clearSpoolFile() {
    if (compaction_) {
        files_.remove(compactPath());
        compaction_.reset();
    }
    // The spool file goes first: records left without their file are harmless.
    if (files_.remove(spoolPath()) || !files_.exists(spoolPath())) {
        files_.remove(sentPath());
        writtenPrefix_ = 0;
        prefixHash_ = HashStart;
        sentRecords_ = 0;
        fileInStep_ = true;
        return;
    }
    // Cannot be deleted: every line of it is written, and the record says so.
    if (fileInStep_) appendSentRecord(writtenPrefix_, prefixHash_);
}

bool PacketSpool::compactionWanted() const {
    return !fileInStep_ || writtenPrefix_ > std::max(limits_.compactMinimum, waiting_.size());
}

void PacketSpool::compactStep(std::int64_t nowMs) {
    if (!compaction_) {
        const bool due = nowMs >= nextCompactionMs_ || nextCompactionMs_ - nowMs > limits_.compactRetryIntervalMs;
        if (!compactionWanted() || !due) return;
        files_.remove(compactPath());
        compaction_ = Compaction{headSeq_, 0, HashStart};
    }
    Compaction& c = *compaction_;
    const std::uint64_t endSeq = headSeq_ + waiting_.size();
    std::string chunk;
    std::uint64_t seq = c.nextSeq;
    for (; seq < endSeq && seq - c.nextSeq < limits_.compactChunkLines; ++seq) {
        chunk += waiting_[static_cast<std::size_t>(seq - headSeq_)];
        chunk += "\r\n";
    }
    if (!chunk.empty() && !files_.append(compactPath(), chunk)) {
        giveUpCompaction(nowMs);
        return;
    }
    c.nextSeq = seq;
    if (c.nextSeq < endSeq) return;  // more at the next tick

    // Caught up: the new file's record first, then the new file in place of the old. The
    // old file's record must stay until the rename: the record is appended, never replaced.
    if (!appendSentRecord(c.writtenLines, c.writtenHash, false) || !files_.rename(compactPath(), spoolPath())) {
        giveUpCompaction(nowMs);
        return;
    }
    writtenPrefix_ = c.writtenLines;
    prefixHash_ = c.writtenHash;
    fileInStep_ = true;
    fileTroubleShown_ = false;
    compaction_.reset();
}

void PacketSpool::giveUpCompaction(std::int64_t nowMs) {
    files_.remove(compactPath());
    compaction_.reset();
    nextCompactionMs_ = nowMs + limits_.compactRetryIntervalMs;
}

}  // namespace iplib
