// A whole library whose file operations fail one at a time: terminals punch, the customer's
// software takes the packet and message files and drops command files, and whatever single
// file operation fails, every packet reaches the packet files once and in order, and every
// command is answered once, when the files work again.
#include "support/library_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace iplib;
using iplib::testing::FaultyFileSystem;
using iplib::testing::LibraryFixture;
using Op = FaultyFileSystem::Op;

namespace {

struct Terminal {
    std::string number;
    std::string address;
};
const std::vector<Terminal> Terminals = {{"0001", "127.0.0.5"}, {"0002", "127.0.0.6"}, {"0003", "127.0.0.7"}};

// A punch frame with a card of its own, so that no two frames are alike.
std::string punchFrame(const std::string& card) { return LibraryFixture::dataFrame("1M12092614300099" "01," + card); }

// The packet line the library writes for it: the address becomes the terminal's.
std::string packetLine(const Terminal& t, const std::string& card) {
    std::string frame = punchFrame(card);
    frame[15] = t.number[2];
    frame[16] = t.number[3];
    return t.number + "," + frame;
}

// The customer's side of the link folder, through the real files.
class Customer {
public:
    explicit Customer(std::string folder) : folder_(std::move(folder)) {}

    // Takes the ready packet and message files when they are there.
    void take() {
        takeFile("FILE_PAQ.OK", packets);
        takeFile("FILE_MSG.OK", messages);
    }
    // Drops a command file when none waits.
    bool sendCommands(const std::string& lines) {
        if (std::filesystem::exists(folder_ + "FILE_COM.OK")) return false;
        files_.writeAtomic(folder_ + "FILE_COM.TMP", lines);
        return files_.rename(folder_ + "FILE_COM.TMP", folder_ + "FILE_COM.OK");
    }

    std::vector<std::string> packets;
    std::vector<std::string> messages;

private:
    void takeFile(const std::string& name, std::vector<std::string>& into) {
        auto lines = files_.readLines(folder_ + name, {});
        if (!lines) return;
        into.insert(into.end(), lines->begin(), lines->end());
        files_.remove(folder_ + name);
    }
    std::string folder_;
    RealFileSystem files_;
};

class PunchAndAnswerRun {
public:
    explicit PunchAndAnswerRun(const std::string& options = "-MUL") {
        std::vector<std::string> list;
        for (const auto& t : Terminals) list.push_back(t.number + "," + t.address + ",1024,=X,0,Ethernet");
        f.startWith(list, options);
        for (const auto& t : Terminals) links[t.number] = f.connect(t.address);
        f.tick();
    }

    // The punches and commands, one step a millisecond; the customer takes its files at
    // every other step.
    void play() {
        for (int step = 0; step < 12; ++step) {
            const Terminal& t = Terminals[static_cast<std::size_t>(step) % Terminals.size()];
            const std::string card = "C" + t.number + "-" + std::to_string(step);
            links[t.number]->peerSends(punchFrame(card));
            sent[t.number].push_back(packetLine(t, card));
            if (step % 4 == 1 && customer.sendCommands("#\r\n0002,HELLO\r\n")) ++commandFiles;
            f.tick();
            if (step % 2 == 0) customer.take();
        }
    }
    // Files healthy again: time for the retries, with the customer taking what comes.
    void finish() {
        f.files.healAll();
        for (int ms = 0; ms < 2000; ++ms) {
            f.tick();
            if (ms % 10 == 0) customer.take();
        }
        customer.take();
    }

    std::map<std::string, std::vector<std::string>> receivedByTerminal() const {
        std::map<std::string, std::vector<std::string>> by;
        for (const auto& line : customer.packets) by[line.substr(0, 4)].push_back(line);
        return by;
    }
    std::size_t answersToHash() const {
        std::size_t n = 0;
        for (const auto& m : customer.messages) n += m.rfind("0000,08-#OK ", 0) == 0;
        return n;
    }
    // Commands dispatched with the text, as the activity log shows them.
    std::size_t answersLogged(const std::string& text) {
        const std::string log = f.files.readAll(f.library->logs().activityPath(), 1 << 20).value_or("");
        std::size_t n = 0;
        for (auto at = log.find("COM:"); at != std::string::npos; at = log.find("COM:", at + 1)) {
            const auto end = log.find('\n', at);
            n += log.substr(at, end - at).find(text) != std::string::npos;
        }
        return n;
    }
    std::size_t acks(const std::string& number) const {
        const std::string& bytes = links.at(number)->sent;
        return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), frames::ACK));
    }

    LibraryFixture f;
    Customer customer{f.configFolder()};
    std::map<std::string, std::shared_ptr<iplib::testing::StubLinkState>> links;
    std::map<std::string, std::vector<std::string>> sent;
    int commandFiles = 0;
};

}  // namespace

TEST(FileFaults, WhicheverFileOperationFailsEveryPacketArrivesOnceAndInOrder) {
    long operationsOfARun = 0;
    {
        PunchAndAnswerRun clean;
        const long before = clean.f.files.operations();
        clean.play();
        operationsOfARun = clean.f.files.operations() - before;
        clean.finish();
        ASSERT_EQ(clean.receivedByTerminal(), clean.sent);
    }
    ASSERT_GT(operationsOfARun, 50);

    for (long n = 1; n <= operationsOfARun; ++n) {
        SCOPED_TRACE("file operation " + std::to_string(n) + " of " + std::to_string(operationsOfARun) + " fails");
        PunchAndAnswerRun run;
        run.f.files.failNthOperation(n);
        run.play();
        run.finish();
        SCOPED_TRACE("the failed operation: " + run.f.files.nthOperationHit());
        EXPECT_EQ(run.receivedByTerminal(), run.sent);
        EXPECT_EQ(run.answersToHash(), static_cast<std::size_t>(run.commandFiles)) << "each command answered once";
        // Every frame was acknowledged, and every acknowledged frame is in the files (above).
        for (const auto& t : Terminals) EXPECT_EQ(run.acks(t.number), run.sent[t.number].size()) << t.number;
        if (::testing::Test::HasFailure()) break;  // one failing N tells the story
    }
}

TEST(FileFaults, NethrisPunchWhoseImportFailsIsRetriedAndAnsweredOnce) {
    PunchAndAnswerRun run("-MUL -NETHRIS");
    const std::string importFile = run.f.configFolder() + "Fichier_import_Veskal.txt";
    run.f.files.fail(Op::Append, "Fichier_import_Veskal.txt");

    auto& first = run.links["0001"];
    run.f.library->logs().setAll(true);  // the answers show in the activity log
    // Date 12-09-26, terminal address 99; prompt 01, card, activity code.
    first->peerSends(LibraryFixture::dataFrame("1M12092614300099" "01,A123,1,"));
    run.f.tick();
    first->peerSends(LibraryFixture::dataFrame("1M12092614310099" "01,A124,2,"));
    run.f.tick();
    EXPECT_EQ(run.acks("0001"), 2u);
    EXPECT_FALSE(std::filesystem::exists(importFile));
    EXPECT_EQ(run.f.library->spool().pending(), 2u) << "kept, in order, behind the failing import file";
    EXPECT_EQ(run.answersLogged("Punch Recu"), 2u) << "each punch answered once, at once";

    run.f.run(500);
    run.finish();
    EXPECT_EQ(run.f.root.read("VESKAL.CFG/TCP_LIB_IP/Fichier_import_Veskal.txt"),
              "09-12-2026,14:30:00,1,A123\r\n09-12-2026,14:31:00,2,A124\r\n");
    EXPECT_EQ(run.answersLogged("Punch Recu"), 2u) << "the retries wrote the import lines without answering again";
    EXPECT_TRUE(run.customer.packets.empty()) << "punches never reach the packet file";
    EXPECT_EQ(run.f.library->spool().pending(), 0u);
}
