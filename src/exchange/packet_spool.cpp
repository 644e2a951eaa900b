#include "exchange/packet_spool.h"

#include "core/terminal_registry.h"
#include "core/text.h"
#include "exchange/spool_lines.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace iplib {

namespace {

std::string withoutLineEnds(std::string line) {
    return text::removeByte(text::removeByte(line, '\r'), '\n');
}

// The newest record that matches the spool file's first lines ({0, HashStart} when none
// does): how many of them are written.
spool_lines::SentRecord writtenLines(const std::vector<std::string>& lines,
                                     const std::vector<spool_lines::SentRecord>& records) {
    std::set<std::size_t> counts;
    for (const auto& r : records)
        if (r.count <= lines.size()) counts.insert(r.count);
    std::unordered_map<std::size_t, std::uint64_t> hashAt;  // only at the counts of records
    std::uint64_t h = spool_lines::HashStart;
    std::size_t i = 0;
    for (std::size_t count : counts) {
        for (; i < count; ++i) h = spool_lines::mixLine(h, lines[i]);
        hashAt[count] = h;
    }
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const auto found = hashAt.find(it->count);
        if (found != hashAt.end() && found->second == it->hash) return *it;
    }
    return {0, spool_lines::HashStart};
}

}  // namespace

PacketSpool::PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock)
    : PacketSpool(linkFiles, files, logs, clock, Limits{}) {}

PacketSpool::PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock, Limits limits)
    : linkFiles_(linkFiles),
      files_(files),
      logs_(logs),
      clock_(clock),
      limits_(limits),
      prefixHash_(spool_lines::HashStart) {}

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
    if (!lines) {
        if (files_.exists(spoolPath())) setAsideUnreadSpool();
        return;
    }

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

    const auto records =
        spool_lines::parseSentRecords(files_.readLines(sentPath(), {}).value_or(std::vector<std::string>{}));
    const auto written = writtenLines(*lines, records);
    const std::size_t skip = written.count;
    writtenPrefix_ = written.count;
    prefixHash_ = written.hash;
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
        keep(spool_lines::spoolLine(route, packet));  // behind the waiting ones
        return;
    }
    std::string line = packet;
    if (linkFiles_.writePacket(route, line) == 1) return;
    keep(spool_lines::spoolLine(route, packet));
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
    const bool appended = fileInStep_ && files_.append(spoolPath(), waiting_.back() + "\r\n");
    if (appended && appended_) appended_(spoolPath());
    if (fileInStep_ && !appended) {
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
        const PacketRoute route = spool_lines::routeOf(waiting_.front(), line);
        if (linkFiles_.writePacket(route, line) != 1) {
            failedRoute = route.to == PacketRoute::To::OwnFile ? route.ownFile
                                                               : linkFiles_.basePath(LinkFileId::Packets) + ".TMP";
            break;
        }
        // Out of the queue before the next one is tried: a packet is written once.
        const std::string& done = waiting_.front();
        prefixHash_ = spool_lines::mixLine(prefixHash_, done);
        ++writtenPrefix_;
        if (compaction_) {
            if (headSeq_ < compaction_->nextSeq) {
                compaction_->writtenHash = spool_lines::mixLine(compaction_->writtenHash, done);
                ++compaction_->writtenLines;
            } else {
                giveUpCompaction();  // overtaken: the spool is draining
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
        prefixHash_ = spool_lines::HashStart;
        return;
    }
    if (waiting_.empty()) {
        clearSpoolFile();
        return;
    }
    if (fileInStep_) appendSentRecord(writtenPrefix_, prefixHash_);
}

bool PacketSpool::appendSentRecord(std::size_t count, std::uint64_t hash, bool mayReplace) {
    const std::string record = spool_lines::sentRecord({count, hash});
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

// A spool file that is there but cannot be read holds packets the terminals were told
// were stored: it must never be emptied or deleted as if drained. It is moved aside under
// a name of its own, for a person to recover, and a new spool file starts.
void PacketSpool::setAsideUnreadSpool() {
    for (int n = 1; n <= 99; ++n) {
        const std::string aside = folder_ + "PAQ_SPOOL_UNREAD_" + std::to_string(n) + ".TXT";
        if (files_.exists(aside)) continue;
        if (files_.rename(spoolPath(), aside)) {
            files_.remove(sentPath());
            logs_.error("PACKET SPOOL NOT READ, ITS PACKETS ARE NOT WRITTEN; KEPT AS " + aside + " FOR RECOVERY",
                        NO_TERMINAL_INDEX);
            return;
        }
        break;
    }
    // Not even that: the file stays, and the spool is not used until the next start.
    logs_.error("PACKET SPOOL NOT READ AND NOT MOVED ASIDE; THE SPOOL IS NOT USED: " + spoolPath(), NO_TERMINAL_INDEX);
    folder_.clear();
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
        prefixHash_ = spool_lines::HashStart;
        sentRecords_ = 0;
        fileInStep_ = true;
        return;
    }
    // Cannot be deleted: every line of it is written, and the record says so.
    if (fileInStep_) appendSentRecord(writtenPrefix_, prefixHash_);
}

void PacketSpool::saveAtStop() {
    if (waiting_.empty() || (fileInStep_ && !folder_.empty())) return;  // the spool file holds them
    if (!folder_.empty()) {
        std::string all;
        for (const auto& line : waiting_) all += line + "\r\n";
        // The new file first: the old records match none of its lines and are passed over.
        if (files_.replace(spoolPath(), all)) {
            files_.remove(sentPath());
            files_.remove(compactPath());
            logs_.error("PACKET SPOOL: " + std::to_string(waiting_.size()) + " packets kept in memory saved to " +
                            spoolPath() + " at stop",
                        NO_TERMINAL_INDEX);
            return;
        }
    }
    for (const auto& spooled : waiting_) {
        std::string line;
        const PacketRoute route = spool_lines::routeOf(spooled, line);
        const std::string file = route.to == PacketRoute::To::OwnFile ? " (for " + route.ownFile + ")" : "";
        logs_.error("PACKET LOST AT STOP, NOT STORED: " + line + file, NO_TERMINAL_INDEX);
    }
}

bool PacketSpool::compactionWanted() const {
    return !fileInStep_ || writtenPrefix_ > std::max(limits_.compactMinimum, waiting_.size());
}

void PacketSpool::compactStep(std::int64_t nowMs) {
    if (!compaction_) {
        // At most one compaction starts an interval, whether the last one ended or gave up.
        const bool due = nowMs >= nextCompactionMs_ || nextCompactionMs_ - nowMs > limits_.compactIntervalMs;
        if (!compactionWanted() || !due) return;
        files_.remove(compactPath());
        compaction_ = Compaction{headSeq_, 0, spool_lines::HashStart};
        nextCompactionMs_ = nowMs + limits_.compactIntervalMs;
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
        giveUpCompaction();
        return;
    }
    c.nextSeq = seq;
    if (c.nextSeq < endSeq) return;  // more at the next tick

    // Caught up: the new file's record first, then the new file in place of the old. The
    // old file's record must stay until the rename: the record is appended, never replaced.
    if (!appendSentRecord(c.writtenLines, c.writtenHash, false) || !files_.rename(compactPath(), spoolPath())) {
        giveUpCompaction();
        return;
    }
    writtenPrefix_ = c.writtenLines;
    prefixHash_ = c.writtenHash;
    fileInStep_ = true;
    fileTroubleShown_ = false;
    compaction_.reset();
}

void PacketSpool::giveUpCompaction() {
    files_.remove(compactPath());
    compaction_.reset();
}

}  // namespace iplib
