/*
 * Turns command-line words into settings. parseOptions walks argv and matches each word by exact
 * name against a table of OptionDefinition entries. When the entry names an argument, the next
 * word becomes the value and goes to the entry's set function. The setter factories return
 * closures holding a reference to the caller's variable, which must outlive the parse. A setter
 * writes only after the value passes its checks, so a rejected value leaves the default.
 * parseAndRun ties the parse to the benchmark body and turns outcomes into exit codes.
 */
#include "support/bench_options.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

namespace {
// Accepts a number only when strtod consumes the whole text: "12x" is rejected, and empty text is
// rejected before strtod is called.
std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

void printUsage(const char* program, const std::string& summary, const std::vector<OptionDefinition>& definitions) {
    std::printf("usage: %s [options]\n%s\n", program, summary.c_str());
    for (const auto& s : definitions) {
        // Flags have no argument name, so their usage shows only the option name.
        std::string left = s.name + (s.argument.empty() ? "" : " " + s.argument);
        std::printf("  %-26s %s\n", left.c_str(), s.help.c_str());
    }
    std::printf("  %-26s %s\n", "--help", "this text");
}
}  // namespace

ParseOutcome parseOptions(int argc, char** argv, const std::string& summary, const std::vector<OptionDefinition>& definitions) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Handled when reached: options before it have already been applied, and those after it
        // are not examined.
        if (name == "--help" || name == "-h") {
            printUsage(argv[0], summary, definitions);
            return ParseOutcome::Help;
        }
        const OptionDefinition* option = nullptr;
        // There is no break, so if two entries share a name, the last one wins.
        for (const auto& s : definitions)
            if (s.name == name) option = &s;
        if (!option) {
            std::fprintf(stderr, "unknown option %s (see --help)\n", name.c_str());
            return ParseOutcome::Error;
        }
        std::string value;
        // A flag takes no value word, and its setter receives an empty string.
        if (!option->argument.empty()) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs %s\n", name.c_str(), option->argument.c_str());
                return ParseOutcome::Error;
            }
            // Pre-increments i to consume the value word, so the loop does not treat it as an
            // option name.
            value = argv[++i];
        }
        if (!option->set(value)) {
            std::fprintf(stderr, "%s: unusable value \"%s\"\n", name.c_str(), value.c_str());
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

std::function<bool(const std::string&)> wholeNumber(std::size_t& target, std::size_t min, std::size_t max) {
    return [&target, min, max](const std::string& text) {
        auto value = number(text);
        // Rejects fractions by a round trip through size_t: 2.5 becomes 2, which differs from 2.5,
        // while 10 stays 10.
        if (!value || *value != static_cast<double>(static_cast<std::size_t>(*value))) return false;
        // Both bounds are inclusive.
        if (*value < static_cast<double>(min) || *value > static_cast<double>(max)) return false;
        target = static_cast<std::size_t>(*value);
        return true;
    };
}

std::function<bool(const std::string&)> seconds(double& target, double min, double max) {
    return [&target, min, max](const std::string& text) {
        auto value = number(text);
        if (!value || *value < min || *value > max) return false;
        target = *value;
        return true;
    };
}

std::function<bool(const std::string&)> text(std::string& target) {
    return [&target](const std::string& value) {
        target = value;
        return !value.empty();
    };
}

// The stored value is fixed when the table is built, so two options can set the same bool true and
// false.
std::function<bool(const std::string&)> flag(bool& target, bool value) {
    return [&target, value](const std::string&) {
        target = value;
        return true;
    };
}

// Every comma-separated piece must be above 0 and at most 1000, and the negated test also rejects
// NaN. The target is replaced only if every piece passes. "1,10" gives {1, 10}; "1,,2" fails on
// the empty piece, and empty text gives no pieces and fails.
std::function<bool(const std::string&)> positiveNumbers(std::vector<double>& target) {
    return [&target](const std::string& text) {
        std::vector<double> values;
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) {
            auto value = number(item);
            if (!value || !(*value > 0) || *value > 1000) return false;
            values.push_back(*value);
        }
        if (values.empty()) return false;
        target = values;
        return true;
    };
}

int parseAndRun(int argc, char** argv, const std::string& summary, const std::vector<OptionDefinition>& definitions,
                const std::function<int()>& run) {
    // Help exits 0 and a bad option exits 2, both without running the benchmark.
    switch (parseOptions(argc, argv, summary, definitions)) {
        case ParseOutcome::Help: return 0;
        case ParseOutcome::Error: return 2;
        case ParseOutcome::Run: break;
    }
    // Only exceptions derived from std::exception are caught and reported as exit code 1.
    try {
        return run();
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
}

}  // namespace bench
