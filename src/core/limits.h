// Every bound the library puts on what outside input can make it hold: buffers, queues,
// lists, and the files it reads. A site running for years meets each of them sooner or
// later (a terminal that floods, a customer's software that stops reading, a list file
// grown by hand), so each says what happens when it is reached; none of them loses a
// record silently: what is refused or dropped leaves an error-log line naming it.
//
// The modules take their bounds from here, so this is the one place to read or change
// them; the README's "Limits" table lists the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iplib::limits {

// ---- Terminal links ----

// A terminal's receive buffer. Reaching it empties the buffer (as the terminal protocol
// has it) with "RECEIVE BUFFER OVERFLOW, n BYTES DISCARDED" (at once, then at most once a
// second per link); the terminal sends its frame again for want of an ACK.
inline constexpr std::size_t ReceiveBufferBytes = 401;
// Bytes that arrive while a link's input is held (the half second after an E7); beyond
// it the rest of the arrival is dropped and named in the error log.
inline constexpr std::size_t HeldInputBytes = 64 * 1024;
// Bytes read from one socket in one event, so that one flooding peer cannot starve the
// others; the rest is read at the next turn of the event loop (nothing is dropped).
inline constexpr std::size_t BytesPerDataEvent = 1 << 20;
// Bytes waiting to be sent on one TCP link (a terminal that stops reading). Beyond it a
// send is refused, "FRAME REFUSED, SOCKET SEND QUEUE FULL"; the terminal then stops
// answering, and the no-answer rule connects it again.
inline constexpr std::size_t TcpQueuedBytes = 1 << 20;
// Bytes waiting on one serial line each way: a write beyond it is refused; reading pauses
// while the received bytes are not taken (the rest waits in the line, nothing is dropped).
inline constexpr std::size_t SerialBufferedBytes = 64 * 1024;
// Largest datagram read; a longer one is cut by the kernel and refused as malformed.
inline constexpr std::size_t DatagramBytes = 65536;
// Packets a slot keeps as its latest (the terminal protocol's packet queue): past it the
// list is emptied; the packets themselves are already in the packet file or the spool.
inline constexpr std::size_t LatestPackets = 15;
// Sends waiting on the transmit list for all links together; beyond it a send is refused
// with an error-log line naming the slot.
inline constexpr std::size_t TransmitListEntries = 100'000;

// ---- Commands and packets ----

// Commands waiting per terminal, and in the broadcast queue. Beyond it a command is
// refused: result "not connected" and an error-log line naming the command.
inline constexpr std::size_t QueuedCommandsPerTerminal = 20000;
// Status messages waiting to be written to the message file while it cannot be written;
// beyond it the oldest is dropped with an error-log line naming it.
inline constexpr std::size_t StatusMessagesWaiting = 10000;
// Packets waiting for the packet file (kept in the spool file too, or only in memory when
// neither can be written). Beyond it each further packet is dropped and named in the error
// log ("PACKET DROPPED, SPOOL FULL").
inline constexpr std::size_t SpoolPacketsWaiting = 1'000'000;
// Spool lines written to the packet file in one tick, so that a long spool drains
// without holding up the links.
inline constexpr std::size_t SpoolWritesPerTick = 1000;
// Records kept in PAQ_SPOOL_SENT.TXT before it is rewritten.
inline constexpr std::size_t SpoolSentRecords = 1000;
// Lines of FILE_COM.OK run from one file, and the length of one line. The lines past the
// first bound are not run, and the error log names them by number ("COMMAND FILE TOO
// LONG"); a longer line is skipped whole with an error-log line (never cut and executed).
inline constexpr std::size_t CommandFileLines = 10000;
inline constexpr std::size_t CommandLineBytes = 64 * 1024;
// A packet work file larger than this is not searched for a broken last line at start.
inline constexpr std::size_t RepairedWorkFileBytes = 256u << 20;

// ---- Durable ACKs ----

// Files and folders held open per sync group; full groups wait behind the running sync,
// up to QueuedSyncGroups; beyond them a file is covered by a sync of its whole file
// system (logged). ACKs waiting for the disk: beyond it an ACK leaves before its line is
// synced, logged.
inline constexpr std::size_t SyncHeldFiles = 16;
inline constexpr std::size_t SyncHeldFolders = 8;
inline constexpr std::size_t QueuedSyncGroups = 3;
inline constexpr std::size_t AcksWaitingForDisk = 100000;
// Blocking file jobs waiting for the I/O threads; beyond it a job is refused and its
// caller logs and falls back.
inline constexpr std::size_t IoJobsWaiting = 1024;

// ---- Lists shown to the operator (oldest dropped first) ----

inline constexpr std::size_t ErrorDisplayLines = 51;
inline constexpr std::size_t OperatorDisplayLines = 51;
inline constexpr std::size_t OperatorMessageLines = 1000;
inline constexpr std::size_t OperatorEvents = 2000;
inline constexpr std::size_t TranslatorRecordedLines = 101;

// ---- Files the library reads (past these bounds the rest is not read, and the error log
// says so, naming the file) ----

inline constexpr std::size_t TerminalListLines = 5000;     // TCPIP.CFG
inline constexpr std::size_t TerminalListLineBytes = 4096;
inline constexpr std::size_t MacroCommands = 5000;         // per *.MAC file
inline constexpr std::size_t MacroLineBytes = 64 * 1024;
inline constexpr std::uint64_t MacroFileBytes = 4u << 20;  // refused whole beyond it
inline constexpr std::size_t MacroCacheBytes = 64u << 20;  // parsed macros kept in memory
inline constexpr std::size_t TranslatorPairs = 1000;
inline constexpr std::size_t TranslatorTextBytes = 4096;
inline constexpr std::size_t BellsPerDay = 2000;
inline constexpr std::size_t BellValueBytes = 256;
inline constexpr std::size_t BellFileBytes = 1 << 20;
inline constexpr std::size_t ListFileLines = 15000;        // card validation, packet replace
inline constexpr std::size_t ValidationListBytes = 8u << 20;
inline constexpr std::size_t ValidationLineBytes = 4096;
inline constexpr std::size_t PacketReplaceListBytes = 4u << 20;
inline constexpr std::size_t PacketReplaceLineBytes = 1024;
inline constexpr std::size_t JournalLineBytes = 64 * 1024;  // one journal line; longer ones are split

// ---- Web console ----

inline constexpr std::size_t ConsoleBodyBytes = 64 * 1024;
inline constexpr std::size_t ConsoleHeaderBytes = 16 * 1024;
inline constexpr std::size_t ConsoleHeaders = 64;
inline constexpr std::size_t ConsoleConnections = 64;       // more are refused
inline constexpr int ConsoleIdleSeconds = 30;               // an idle HTTP connection is closed
inline constexpr std::size_t ConsoleClientMessageBytes = 4096;
// Updates waiting for one slow live-feed client; beyond it the client is dropped, logged.
inline constexpr std::size_t ConsoleQueuedBytesPerClient = 4 * 1024 * 1024;

}  // namespace iplib::limits
