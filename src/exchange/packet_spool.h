// Packets are never lost: a packet that cannot be written right away waits here, in
// order, in memory and in a spool file of the configuration folder (so a restart loses
// nothing), and is written on later ticks before any newer packet. The event thread never
// spins on a failing write. The error log and display say once when writing starts to
// fail and once when it works again.
//
// What waits:
//  - Each packet goes through the packet transformations exactly once, when it is
//    delivered; what waits is the transformed line without CR and LF and its route (the
//    packet file, or a file of its own such as the NETHRIS import file), so a retry writes
//    only what failed and never runs the transformations (or their answers) again. A
//    packet routed nowhere is done at once.
//
// The files, and the rule that keeps "no packet lost, none doubled, no half line" across a
// crash at any point while the event thread does only small appends and small writes:
//  - PAQ_SPOOL.TXT holds one waiting packet a line (CR LF), appended as each is kept (one
//    small append; no fsync). Its first lines may be packets written already.
//  - PAQ_SPOOL_SENT.TXT holds records "count hash", one appended after every tick that
//    wrote packets: the first `count` lines of the spool file are written, and `hash` is
//    the hash of those lines. A restart takes the newest record whose hash matches the
//    spool file's lines and skips that many; a record that matches nothing (left by
//    another spool file, or torn by the crash) is passed over. The record is appended
//    only after the packets it counts were written, so it never counts a packet that is
//    not in the packet file: a crash can only leave it behind, which repeats at most the
//    packets of the tick being written when it came. When the records pass
//    MaxSentRecords the file is replaced by the newest one (a small write, no fsync).
//  - Compaction, when the written lines outnumber the waiting ones (or an append to the
//    spool file was missed), starts at most once every CompactIntervalMs and is
//    incremental: the waiting lines are copied into a new
//    file a bounded chunk a tick (CompactChunkLines, one append), new packets still going
//    to the old file meanwhile; when the copy has caught up, the record of the new file's
//    written prefix is appended first and the new file is renamed over PAQ_SPOOL.TXT.
//    A crash before the rename keeps the old file (its own record still matches); after
//    it, the new record matches the new file. A compaction overtaken by the writes (the
//    spool draining) is given up: the files go when nothing waits any more.
//  - When nothing waits the spool file goes first, then the record file.
//  - A last spool line left half written by a crash in its append is dropped at restart
//    with an error-log line (its packet was never stored, so never acknowledged).
//
// Pace: while writes fail, one write is tried every RetryIntervalMs; after a success the
// next tick goes on at once, with at most MaxWritesPerTick writes a tick. At most
// MaxWaiting packets wait; a packet beyond that is dropped with an error-log line that
// holds it.
#pragma once

#include "core/limits.h"
#include "core/logs.h"
#include "exchange/link_files.h"
#include "platform/clock.h"
#include "platform/file_system.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace iplib {

class PacketSpool {
public:
    static constexpr std::size_t MaxWaiting = limits::SpoolPacketsWaiting;
    static constexpr std::int64_t RetryIntervalMs = 50;
    static constexpr std::size_t MaxWritesPerTick = limits::SpoolWritesPerTick;
    static constexpr std::size_t CompactMinimum = 1000;
    static constexpr std::size_t CompactChunkLines = 2000;
    static constexpr std::int64_t CompactIntervalMs = 1000;
    static constexpr std::size_t MaxSentRecords = limits::SpoolSentRecords;

    // The bounds and paces above; a test may make them small.
    struct Limits {
        std::size_t maxWaiting = MaxWaiting;
        std::int64_t retryIntervalMs = RetryIntervalMs;
        std::size_t maxWritesPerTick = MaxWritesPerTick;
        std::size_t compactMinimum = CompactMinimum;
        std::size_t compactChunkLines = CompactChunkLines;
        std::int64_t compactIntervalMs = CompactIntervalMs;
        std::size_t maxSentRecords = MaxSentRecords;
    };

    PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock);
    PacketSpool(LinkFiles& linkFiles, FileSystem& files, Logs& logs, const Clock& clock, Limits limits);

    // Called after every packet line appended to the spool file.
    void setAppendObserver(std::function<void(const std::string& path)> f) { appended_ = std::move(f); }
    // Without a configuration folder the packets wait in memory only.
    void setConfigFolder(std::string folder);
    std::string spoolPath() const;
    std::string sentPath() const;

    // At start-up, before the first delivery: takes back the packets a previous run could
    // not write; they go out at the next ticks, before any new packet.
    void restore();
    // Transforms the packet, then writes it now when nothing waits and the write works;
    // otherwise keeps it behind the waiting ones.
    void deliver(std::string packetLine);
    // Called every main-cycle tick: retries the waiting packets at a bounded pace and
    // moves a compaction on by one chunk.
    void tick(const DateTime& now);

    // At the end of the run: packets that wait in memory only (the spool file could not
    // be appended to) are written to the spool file one last time, so that the next run
    // sends them; each one that still cannot be stored gets an error-log line holding it,
    // as it was acknowledged and is lost with the process.
    void saveAtStop();

    std::size_t pending() const { return waiting_.size(); }
    // From the first failed write until every waiting packet has been written.
    bool failing() const { return failing_; }

private:
    // The copy of the waiting lines into a new spool file, while it runs.
    struct Compaction {
        std::uint64_t nextSeq = 0;        // the next waiting line to copy
        std::size_t writtenLines = 0;     // lines of the new file written meanwhile
        std::uint64_t writtenHash = 0;    // and their hash
    };

    void keep(std::string spoolLine);
    void noteFailure(std::int64_t nowMs, const std::string& what);
    bool due(std::int64_t nowMs) const;
    bool writeFront();
    // After a tick that wrote packets: the spool file is told which of its lines are gone.
    void recordProgress();
    // Past MaxSentRecords the file is replaced by this record alone, when mayReplace.
    bool appendSentRecord(std::size_t count, std::uint64_t hash, bool mayReplace = true);
    // Nothing waits any more: the spool file and its records go.
    void clearSpoolFile();
    void setAsideUnreadSpool();
    bool compactionWanted() const;
    void compactStep(std::int64_t nowMs);
    void giveUpCompaction();
    std::string compactPath() const;

    LinkFiles& linkFiles_;
    FileSystem& files_;
    Logs& logs_;
    const Clock& clock_;
    const Limits limits_;
    std::string folder_;
    std::function<void(const std::string& path)> appended_;
    // Spool-file lines (route and line), oldest first; the front has sequence headSeq_.
    std::deque<std::string> waiting_;
    std::uint64_t headSeq_ = 0;
    bool failing_ = false;
    std::int64_t nextTryMs_ = 0;
    std::size_t writtenThisEpisode_ = 0;

    // The spool file is the written prefix followed by the waiting packets, unless an
    // append to it failed (then it is rewritten by a compaction).
    std::size_t writtenPrefix_ = 0;
    std::uint64_t prefixHash_;
    bool fileInStep_ = true;
    std::size_t sentRecords_ = 0;
    std::optional<Compaction> compaction_;
    std::int64_t nextCompactionMs_ = 0;
    bool fileTroubleShown_ = false;
};

}  // namespace iplib
