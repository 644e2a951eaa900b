// Feeds arbitrary bytes as the customer's command file to a whole library (a temporary
// root, a manual clock, scripted links): the input becomes FILE_COM.OK and the link-file
// poll reads it, so every line takes the road of a real one ("[CR]" expanded, ETX added,
// trimmed) into the control commands and the dispatcher, the translator and the macros.
// Three terminals (two connected, one down), a macro and a translator pair are there.
//
// Checked after each file: it was read and deleted; every queue is within its bound; every
// status message written ends with ETX; the lookups agree with the terminal lines; and the
// terminal list file holds the terminals the library holds (every change is saved at once).
// The library is put back as it was when a file changed its terminals.
#include "core/logs.h"
#include "core/operator.h"
#include "core/terminal_list_file.h"
#include "core/terminal_registry.h"
#include "exchange/dispatcher.h"
#include "exchange/status_messages.h"
#include "file_lines.h"
#include "support/library_fixture.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using iplib::testing::LibraryFixture;

const std::vector<std::string> Terminals = {
    "0001,127.0.0.5,1024,=X,0,Ethernet",
    "0002,127.0.0.6,1024,=X,0,Cellular",
    "0012,127.0.0.7,1024,=X,02:00,Ethernet",
};


// What the terminal list keeps of a terminal (the state text is the link's, not the file's).
std::vector<std::string> keptFields(const std::string& line) {
    std::vector<std::string> fields;
    for (int n : {1, 2, 3, 5, 6}) fields.push_back(iplib::text::getField(line, ",", n));
    return fields;
}

class CommandFile {
public:
    CommandFile() {
        fixture_.files.keepWritesWithin(fixture_.root.path());
        fixture_.root.write("VESKAL.CFG/TCP_LIB_IP/HELLO.MAC",
                            "12,1\r\nGreeting\r\n\r\n\r\n\r\nHELLO%7%\r\n' not sent\r\n\xBA" "WELCOME\r\n");
        fixture_.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_INPUT.CFG", "FOO\r\n");
        fixture_.root.write("VESKAL.CFG/TCP_LIB_IP/SEARCH_AND_REPLACE_OUTPUT.CFG", "BAR%7%\r\n");
        fixture_.startWith(Terminals);
        connect();
        for (const auto& line : Terminals) initial_.push_back(keptFields(line));
    }

    void run(const std::uint8_t* data, std::size_t size) {
        startInput();
        fixture_.root.write("VESKAL.CFG/TCP_LIB_IP/FILE_COM.OK", std::string(reinterpret_cast<const char*>(data), size));
        fixture_.tick();
        FUZZ_CHECK(!fixture_.configExists("FILE_COM.OK"));
        for (int i = 0; i < 3; ++i) fixture_.tick(10);

        auto& library = *fixture_.library;
        auto& registry = library.registry();
        for (std::size_t slot = 0; slot < registry.count(); ++slot)
            FUZZ_CHECK(registry.state(static_cast<int>(slot)).transmit.queue.size() <= iplib::Dispatcher::MaxQueuedCommands);
        FUZZ_CHECK(registry.broadcastQueue().size() <= iplib::Dispatcher::MaxQueuedCommands);
        FUZZ_CHECK(library.statusMessages().waiting() <= iplib::StatusMessages::MaxWaiting);
        for (const auto& line : iplib::fuzzing::fileLines(fixture_.readConfig("FILE_MSG.OK") +
                                                          fixture_.readConfig("FILE_MSG.TMP")))
            FUZZ_CHECK(!line.empty() && line.back() == '\x03');
        checkLookups(registry);
        if (terminalsChanged()) {
            checkSavedList();
            restore();
        }
    }

private:
    void connect() {
        fixture_.connect("127.0.0.5");
        fixture_.connect("127.0.0.6");
    }

    // Nothing waits from the last file; the customer's software took every file.
    void startInput() {
        auto& registry = fixture_.library->registry();
        for (std::size_t slot = 0; slot < registry.count(); ++slot)
            registry.state(static_cast<int>(slot)).transmit.queue.clear();
        registry.broadcastQueue().clear();
        for (const char* name : {"FILE_MSG.OK", "FILE_MSG.TMP", "FILE_PAQ.OK", "FILE_PAQ.TMP"})
            fixture_.removeConfig(name);
        std::erase_if(fixture_.network.links, [](const auto& link) { return !link->alive; });
        fixture_.network.sendOrder.clear();
        for (const auto& link : fixture_.network.links) link->takeSent();
    }

    // Every terminal number leads to a slot that holds it.
    static void checkLookups(iplib::TerminalRegistry& registry) {
        for (std::size_t s = 0; s < registry.count(); ++s) {
            const int slot = static_cast<int>(s);
            const std::int64_t number = iplib::text::numericValue(registry.field(slot, 1));
            FUZZ_CHECK(registry.numberOf(slot) == number);
            const int found = registry.slotOf(number);
            FUZZ_CHECK(found != iplib::NO_SLOT && registry.numberOf(found) == number);
        }
    }

    bool terminalsChanged() {
        auto& registry = fixture_.library->registry();
        if (registry.count() != initial_.size()) return true;
        for (std::size_t s = 0; s < registry.count(); ++s)
            if (keptFields(registry.line(static_cast<int>(s))) != initial_[s]) return true;
        return false;
    }

    // The terminal list file, read on its own, holds the terminals of the library.
    void checkSavedList() {
        iplib::Operator op;
        iplib::TerminalRegistry saved{fixture_.clock};
        iplib::Logs logs{fixture_.files, fixture_.clock, op, saved};
        iplib::TerminalListFile file{fixture_.files, saved, logs};
        file.setConfigFolder(fixture_.configFolder());
        FUZZ_CHECK(file.load());
        auto& registry = fixture_.library->registry();
        std::size_t next = 0;
        for (std::size_t s = 0; s < registry.count(); ++s) {
            if (registry.isInternet(static_cast<int>(s))) continue;
            FUZZ_CHECK(next < saved.count());
            FUZZ_CHECK(keptFields(saved.line(static_cast<int>(next))) == keptFields(registry.line(static_cast<int>(s))));
            ++next;
        }
        FUZZ_CHECK(next == saved.count());
    }

    void restore() {
        std::string list = "VIDE\r\n 10 \r\n";
        for (int i = 0; i < 13; ++i) list += " 0 \r\n";
        for (const auto& line : Terminals) list += line + "\r\n";
        fixture_.root.write("VESKAL.CFG/TCP_LIB_IP/TCPIP.CFG", list);
        fixture_.library->loadConfig();
        connect();
    }

    LibraryFixture fixture_;
    std::vector<std::vector<std::string>> initial_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CommandFile commandFile;
    commandFile.run(data, size);
    return 0;
}
