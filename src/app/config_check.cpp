/*
 * Checks a configuration folder without starting. checkConfiguration resolves the folder, then
 * reads SETUP.CFG, TCPIP.CFG and LINK.CFG in that order through one Checker, which appends every
 * error and warning to the shared result with its file and 1-based line. The settings check runs
 * first because its "Internet Cloud" flag widens the terminal-number range that the terminal list
 * check applies. The link check stores the folder it resolved in the result. configCheckReport
 * turns the result into printable lines, ending in a count or "configuration OK".
 */
#include "app/config_check.h"

#include "core/config_folder.h"
#include "core/terminal_list_file.h"
#include "core/text.h"
#include "core/zone_field.h"
#include "exchange/terminal_rules.h"

#include <map>
#include <optional>
#include <regex>

namespace iplib {
namespace {

constexpr const char* TerminalListName = "TCPIP.CFG";
constexpr const char* SettingsName = "SETUP.CFG";
constexpr const char* LinkConfigName = "LINK.CFG";
// The files are read as a start reads them; a site's list never comes near this.
constexpr std::size_t MaxCheckedLines = 100000;

using Severity = ConfigProblem::Severity;

// Holds references to the environment and the result, so both must outlive the Checker; every
// check function records its findings through it.
class Checker {
public:
    Checker(const ConfigCheckEnvironment& env, ConfigCheckResult& result) : env_(env), result_(result) {}

    void error(const std::string& file, int line, std::string text) {
        result_.problems.push_back({Severity::Error, file, line, std::move(text)});
    }
    void warning(const std::string& file, int line, std::string text) {
        result_.problems.push_back({Severity::Warning, file, line, std::move(text)});
    }

    std::optional<std::vector<std::string>> read(const std::string& name) {
        const std::string path = result_.configFolder + name;
        if (!env_.files.exists(path)) return std::nullopt;
        auto lines = env_.files.readLines(path, {.maxLines = MaxCheckedLines,
                                                 .maxLineBytes = TerminalListFile::MaxLineBytes});
        if (!lines) error(name, 0, "cannot be read");
        return lines;
    }

    const ConfigCheckEnvironment& env_;
    ConfigCheckResult& result_;
};

// The text is trimmed first; an optional leading minus and at least one digit are required, so ""
// and "+5" are refused.
bool isWholeNumber(const std::string& field) { return std::regex_match(text::trim(field), std::regex("-?[0-9]+")); }

bool isFlag(const std::string& field) {
    const std::string t = text::trim(field);
    return t == "0" || t == "1";
}

// Always gives at least one field: "" gives one empty field, "a,,b" gives "a", "" and "b", and a
// trailing comma gives an empty last field.
std::vector<std::string> commaFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
        const auto comma = line.find(',', from);
        fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) return fields;
        from = comma + 1;
    }
}

bool checkSettings(Checker& c) {
    bool internetCloud = false;
    const auto lines = c.read(SettingsName);
    if (!lines) return internetCloud;
    // Gives an empty string for an index past the end, so at() never reads out of range.
    auto at = [&](std::size_t i) { return i < lines->size() ? (*lines)[i] : std::string(); };
    if (!lines->empty()) {
        if (!isWholeNumber(at(0)))
            c.error(SettingsName, 1, "answer timeout \"" + at(0) + "\" is not a number");
        else if (text::numericValue(at(0)) < 3)
            c.warning(SettingsName, 1, "answer timeout " + text::trim(at(0)) + " is read as 3 (tenths of a second)");
    }
    if (lines->size() >= 2 && !isFlag(at(1))) c.error(SettingsName, 2, "fingerprint switch \"" + at(1) + "\" is not 0 or 1");
    if (lines->size() >= 5 && !text::trim(at(4)).empty()) {
        const std::string port = text::trim(at(4));
        if (!isWholeNumber(port) || text::numericValue(port) < 0 || text::numericValue(port) > 65535)
            c.error(SettingsName, 5, "call-in port \"" + at(4) + "\" is not a port number (1 to 65535)");
    }
    if (lines->size() >= 7) {
        if (!isFlag(at(6))) c.error(SettingsName, 7, "\"Internet Cloud\" flag \"" + at(6) + "\" is not 0 or 1");
        // Set even when the flag failed its check; any trimmed value other than "1", such as "2",
        // counts as off.
        internetCloud = text::trim(at(6)) == "1";
    }
    return internetCloud;
}

void checkTerminalLine(Checker& c, int lineNumber, const std::string& line, bool internetCloud,
                       std::map<std::int64_t, int>& numbers, std::map<std::string, int>& endpoints) {
    // Fields past the sixth are ignored; fields[3] is the state, which TerminalFields does not
    // take.
    const auto fields = commaFields(line);
    if (fields.size() < 6) {
        c.error(TerminalListName, lineNumber, "terminal line needs six fields (number,address,port,=state,zone,type): " + line);
        return;
    }
    const TerminalFields terminal{fields[0], fields[1], fields[2], fields[4], fields[5]};
    const auto number = TerminalRules::validNumber(terminal.number, internetCloud);
    if (!number) {
        c.error(TerminalListName, lineNumber,
                "terminal number \"" + terminal.number + "\" is not between 1 and " +
                    std::to_string(internetCloud ? TerminalRules::CloudUpperLimit : TerminalRules::UpperLimit));
    } else {
        // Duplicates are compared by numeric value, so "01" and "1" collide; the map keeps the
        // first line that used the number, which the message names.
        const std::int64_t value = text::numericValue(*number);
        const auto [first, inserted] = numbers.emplace(value, lineNumber);
        if (!inserted)
            c.error(TerminalListName, lineNumber,
                    "terminal number " + *number + " is already on line " + std::to_string(first->second) +
                        " (only one of them can be reached)");
    }
    if (text::trim(terminal.address).empty()) c.error(TerminalListName, lineNumber, "terminal " + terminal.number + " has no address");
    const std::string port = text::trim(terminal.port);
    if (!isWholeNumber(port) || text::numericValue(port) < 1 || text::numericValue(port) > 65535) {
        c.error(TerminalListName, lineNumber, "port \"" + terminal.port + "\" is not a port number (1 to 65535)");
    } else if (!text::trim(terminal.address).empty()) {
        // The key uses the address untrimmed and the port reprinted from its number, so port texts
        // that parse to the same value share a key. It is only built when both the port and the
        // address passed their checks.
        const std::string endpoint = terminal.address + ":" + std::to_string(text::numericValue(port));
        const auto [first, inserted] = endpoints.emplace(endpoint, lineNumber);
        if (!inserted)
            c.error(TerminalListName, lineNumber,
                    "address " + terminal.address + " and port " + port + " are already used on line " +
                        std::to_string(first->second));
    }
    // A state field without a leading "=" is only a warning, not an error.
    if (fields[3].empty() || fields[3][0] != '=')
        c.warning(TerminalListName, lineNumber, "state field \"" + fields[3] + "\" does not start with \"=\"");
    if (!isAcceptableZone(terminal.zone, c.env_.zones))
        c.error(TerminalListName, lineNumber,
                isZoneName(terminal.zone)
                    ? "time zone \"" + terminal.zone + "\" is not in the time-zone database; the terminal's clock is left unshifted"
                    : "time zone \"" + terminal.zone + "\" is not an offset hh:mm (hours 0 to 23, minutes 0 to 59)");
    if (!TerminalRules::isTerminalType(terminal.type) && terminal.type != "Internet")
        c.error(TerminalListName, lineNumber,
                "type \"" + terminal.type + "\" is not Ethernet, Cellular, QBX-Vorlindex or RQ05T");
}

void checkTerminalList(Checker& c, bool internetCloud) {
    const auto lines = c.read(TerminalListName);
    if (!lines) {
        // When the file exists but could not be read, read() has already recorded an error, so
        // only a truly missing file adds this warning.
        if (!c.env_.files.exists(c.result_.configFolder + TerminalListName))
            c.warning(TerminalListName, 0, "missing: a start begins with no terminal (first run)");
        return;
    }
    auto at = [&](std::size_t i) { return i < lines->size() ? (*lines)[i] : std::string(); };
    if (lines->size() >= 2 && !isWholeNumber(at(1))) c.error(TerminalListName, 2, "\"" + at(1) + "\" is not a number");
    for (std::size_t i = 2; i < 15 && i < lines->size(); ++i)
        if (!isFlag(at(i))) c.error(TerminalListName, static_cast<int>(i + 1), "\"" + at(i) + "\" is not 0 or 1");
    std::map<std::int64_t, int> numbers;
    std::map<std::string, int> endpoints;
    for (std::size_t i = 15; i < lines->size(); ++i) {
        if (text::trim(at(i)).empty()) continue;
        checkTerminalLine(c, static_cast<int>(i + 1), at(i), internetCloud, numbers, endpoints);
    }
}

// Without a usable fourth line in LINK.CFG, the configuration folder itself is the link folder,
// and problems are reported against that folder's path with no line number.
void checkLinkFolder(Checker& c) {
    std::string folder = c.result_.configFolder;
    int line = 0;
    std::string file = c.result_.configFolder;
    if (const auto lines = c.read(LinkConfigName); lines && lines->size() >= 4 && !text::trim((*lines)[3]).empty()) {
        // The trimmed fourth line, when not empty, replaces the default and moves the report to
        // LINK.CFG:4.
        folder = c.env_.paths.toLocalFolder(text::trim((*lines)[3]));
        file = LinkConfigName;
        line = 4;
    }
    c.result_.linkFolder = folder;
    if (!c.env_.files.isFolder(folder))
        c.error(file, line, "link folder " + folder + " does not exist");
    else if (c.env_.folderWritable && !c.env_.folderWritable(folder))
        c.error(file, line, "link folder " + folder + " cannot be written by this user");
}

}  // namespace

// For example, "TCPIP.CFG:17: error: ..."; a line of 0 leaves out the ":number" part.
std::string ConfigProblem::printed() const {
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    out += severity == Severity::Error ? ": error: " : ": warning: ";
    return out + text;
}

bool ConfigCheckResult::hasError() const {
    for (const auto& p : problems)
        if (p.severity == ConfigProblem::Severity::Error) return true;
    return false;
}

ConfigCheckResult checkConfiguration(const StartOptions& options, const ConfigCheckEnvironment& env) {
    ConfigCheckResult result;
    result.configFolder = configFolderFor(options, env.paths, env.programFolder);
    Checker c(env, result);
    // A missing folder stops every other check and leaves linkFolder empty. It is an error only
    // when options.currentFolder is set, otherwise a warning.
    if (!env.files.isFolder(result.configFolder)) {
        if (options.currentFolder) c.error(result.configFolder, 0, "configuration folder does not exist");
        else c.warning(result.configFolder, 0, "configuration folder does not exist yet: the first start creates it");
        return result;
    }
    const bool internetCloud = checkSettings(c);
    checkTerminalList(c, internetCloud);
    checkLinkFolder(c);
    return result;
}

std::vector<std::string> configCheckReport(const ConfigCheckResult& result) {
    std::vector<std::string> lines{"configuration folder: " + result.configFolder};
    // Skipped when the folder check returned early and no link folder was resolved.
    if (!result.linkFolder.empty()) lines.push_back("link folder: " + result.linkFolder);
    std::size_t errors = 0;
    for (const auto& p : result.problems) {
        lines.push_back(p.printed());
        if (p.severity == ConfigProblem::Severity::Error) ++errors;
    }
    // Every problem that is not an Error counts as a warning.
    const std::size_t warnings = result.problems.size() - errors;
    lines.push_back(errors == 0 && warnings == 0 ? std::string("configuration OK")
                                                 : std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s)");
    return lines;
}

}  // namespace iplib
