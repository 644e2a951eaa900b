// "iplib --check-config": the configuration folder read as a start would read it, every
// problem reported with its file and line, and nothing changed: no file written, no
// folder created, no link started.
//
// Errors are what would make the library run differently from what the files say
// (a terminal that cannot be loaded or is shadowed by another, a field the terminal
// cannot use, a link folder the library cannot write); warnings are what a start
// corrects by itself (a missing terminal list on a first run, a value raised to its
// minimum).
#pragma once

#include "core/start_options.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/zone_source.h"

#include <functional>
#include <string>
#include <vector>

namespace iplib {

struct ConfigProblem {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string file;  // the file's name ("TCPIP.CFG"), or a folder
    int line = 0;      // 0: the file as a whole
    std::string text;

    // "TCPIP.CFG:17: error: ..." (no line number when it is 0).
    std::string printed() const;
};

struct ConfigCheckResult {
    std::string configFolder;
    std::string linkFolder;
    std::vector<ConfigProblem> problems;

    bool hasError() const;
};

struct ConfigCheckEnvironment {
    FileSystem& files;
    DrivePaths paths;
    std::string programFolder;
    // Whether the library may create and write files in a folder.
    std::function<bool(const std::string& folder)> folderWritable;
    // The time-zone database the zone names are looked up in.
    const ZoneSource& zones;
};

ConfigCheckResult checkConfiguration(const StartOptions& options, const ConfigCheckEnvironment& env);

// The report printed by the program: one line per problem, then a summary line.
std::vector<std::string> configCheckReport(const ConfigCheckResult& result);

}  // namespace iplib
