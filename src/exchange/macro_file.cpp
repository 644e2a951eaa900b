/*
 * Turns a macro file's lines into its content and back, and reads macro files within bounds. parse
 * and sendable are pure: parse splits the header from the commands, and sendable gives the lines
 * that are dispatched. fileBytes rebuilds a file's bytes for a save in the layout parse expects.
 * MacroFileReader::readLines enforces the size, line-length and line-count limits and logs what it
 * leaves out; read and terminalsLine build on it. commandsToSend keeps each file's sendable
 * commands by path, checked against size and modification time, and forget drops an entry together
 * with its byte count.
 */
#include "exchange/macro_file.h"

#include "core/terminal_registry.h"
#include "core/text.h"

#include <algorithm>

namespace iplib {
namespace macro_file {

MacroContent parse(const std::vector<std::string>& lines) {
    MacroContent content;
    if (!lines.empty()) content.terminals = lines[0];
    if (lines.size() > 1) content.description = lines[1];
    if (lines.size() > HeaderLines) {
        // The clamp drops commands past the limit even when the caller passed more lines.
        const std::size_t end = std::min(lines.size(), HeaderLines + MaxCommandLines);
        content.commands.assign(lines.begin() + HeaderLines, lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return content;
}

std::vector<std::string> sendable(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const auto& line : commands) {
        const std::string trimmed = text::trim(line);
        // The comment test runs on the trimmed line, so an indented "'" still marks a comment.
        if (trimmed.empty() || trimmed.front() == '\'') continue;
        // Escapes are decoded after trimming, so a byte written as an escape at either end of the
        // line is not trimmed away.
        out.push_back(text::decodeEscapes(trimmed));
    }
    return out;
}

std::string fileBytes(const std::string& terminals, const std::string& description, const std::string& commandsText) {
    std::string bytes = terminals + "\r\n" + description + "\r\n\r\n\r\n\r\n" + commandsText;
    // No line end is added to an empty commands text, or to one that already ends with LF.
    if (!commandsText.empty() && commandsText.back() != '\n') bytes += "\r\n";
    return bytes;
}

std::string associationEntry(const std::string& terminalsLine) {
    std::string entry;
    // The loop stops at the first empty field, so for "12,,5" the entry is "0012," and the 5 is
    // never reached.
    for (int n = 1;; ++n) {
        const std::string field = text::getField(terminalsLine, ",", n);
        if (field.empty()) break;
        entry += text::trim(field) == "*" ? std::string("*") : text::fourDigits(text::numericValue(field));
        entry += ",";
    }
    return entry;
}

std::vector<std::string> associationFields(const std::string& entry) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only fields closed by a comma are taken, so text after the last comma is ignored. An empty
    // entry gives no fields.
    for (auto comma = entry.find(','); comma != std::string::npos; comma = entry.find(',', start)) {
        fields.push_back(entry.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

bool isMacroFileName(const std::string& fileName) {
    // The size test needs at least one character before the extension, so ".MAC" alone is not a
    // macro file.
    return fileName.size() > 4 && text::toUpper(fileName.substr(fileName.size() - 4)) == Extension;
}

std::string macroName(const std::string& fileName) { return fileName.substr(0, fileName.size() - 4); }

bool usableName(const std::string& name) {
    // "." and ".." would name folders; a control byte (0 to 31 or 127) or "/" is refused anywhere
    // in the name.
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == '/' || b < 32 || b == 127;
    });
}

}  // namespace macro_file

std::optional<std::vector<std::string>> MacroFileReader::readLines(const std::string& path, std::size_t maxLines,
                                                                   bool* complete) {
    using namespace macro_file;
    const auto size = files_.size(path);
    // A missing file gives nullopt with no log line. An oversized file is refused before any of it
    // is read.
    if (!size) return std::nullopt;
    if (*size > MaxFileBytes) {
        logs_.error("MACRO FILE REFUSED, " + std::to_string(*size) + " BYTES (AT MOST " +
                        std::to_string(MaxFileBytes) + "): " + path,
                    NO_TERMINAL_INDEX);
        return std::nullopt;
    }
    // Lines past a whole file's limit are counted for the log; a header read stops early.
    const bool wholeFile = maxLines > HeaderLines;
    std::size_t past = 0;
    // Lines are read up to one byte past MaxLineBytes, so a line over the limit shows as longer
    // than it and is caught below.
    auto lines = files_.readLines(path, {maxLines, MaxLineBytes + 1, wholeFile ? &past : nullptr});
    if (!lines) {
        logs_.error("MACRO FILE NOT READ: " + path, NO_TERMINAL_INDEX);
        return std::nullopt;
    }
    std::size_t tooLong = 0;
    for (auto& line : *lines)
        if (line.size() > MaxLineBytes) {
            line.clear();  // kept as an empty line, so that the lines after it keep their places
            ++tooLong;
        }
    if (tooLong)
        logs_.error("MACRO FILE: " + std::to_string(tooLong) + " LINES OVER " + std::to_string(MaxLineBytes) +
                        " BYTES LEFT OUT: " + path,
                    NO_TERMINAL_INDEX);
    if (past)
        logs_.error("MACRO FILE: " + std::to_string(past) + " COMMAND LINES PAST THE " +
                        std::to_string(MaxCommandLines) + " FIRST LEFT OUT: " + path,
                    NO_TERMINAL_INDEX);
    // A false complete makes Macros::select skip the automatic save, which would otherwise write
    // the shortened content back.
    if (complete) *complete = tooLong == 0 && past == 0;
    return lines;
}

std::optional<MacroContent> MacroFileReader::read(const std::string& path) {
    bool complete = true;
    auto lines = readLines(path, macro_file::HeaderLines + macro_file::MaxCommandLines, &complete);
    if (!lines) return std::nullopt;
    MacroContent content = macro_file::parse(*lines);
    content.complete = complete;
    return content;
}

std::string MacroFileReader::terminalsLine(const std::string& path) {
    auto lines = readLines(path, 1);
    return lines && !lines->empty() ? lines->front() : std::string();
}

std::shared_ptr<const std::vector<std::string>> MacroFileReader::commandsToSend(const std::string& path) {
    const auto size = files_.size(path);
    const auto modified = files_.modificationTime(path);
    // When the file has gone, its entry is dropped so the cache keeps nothing for it.
    if (!size || !modified) {
        forget(path);
        return nullptr;
    }
    if (auto it = cache_.find(path); it != cache_.end()) {
        if (it->second.size == *size && it->second.modified == *modified) return it->second.commands;
        forget(path);
    }
    auto content = read(path);
    // A changed file that can no longer be read has already lost its entry and is not cached.
    if (!content) return nullptr;
    // Callers hold the list through the shared pointer, so it outlives a cache clear or a
    // replacement of the entry.
    auto commands = std::make_shared<const std::vector<std::string>>(macro_file::sendable(content->commands));
    std::size_t bytes = 0;
    // The byte count is an estimate: each command's characters plus the size of one string object.
    for (const auto& c : *commands) bytes += c.size() + sizeof(std::string);
    // Past the limit the whole cache is emptied, not one entry. The new list is still stored, even
    // when it alone is larger than MaxCachedBytes.
    if (cachedBytes_ + bytes > MaxCachedBytes) {
        cache_.clear();
        cachedBytes_ = 0;
    }
    cache_[path] = {*size, *modified, commands, bytes};
    cachedBytes_ += bytes;
    return commands;
}

void MacroFileReader::forget(const std::string& path) {
    auto it = cache_.find(path);
    if (it == cache_.end()) return;
    // cachedBytes_ stays equal to the sum of the stored entries' bytes.
    cachedBytes_ -= it->second.bytes;
    cache_.erase(it);
}

}  // namespace iplib
