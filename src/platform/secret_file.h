// A small secret kept in a file only its owner may read (mode 0600): read when it exists,
// created from the system's random source otherwise, so it stays the same across restarts.
#pragma once

#include <optional>
#include <string>

namespace iplib {

// The secret of the file at path: its first line (blanks trimmed) when the file exists and
// holds at least 32 characters, else a new one of 64 hexadecimal digits (32 random bytes)
// written there with mode 0600. An existing file readable by others is narrowed to 0600.
// Nullopt, with the reason in *error, when it can be neither read nor created.
std::optional<std::string> readOrCreateSecret(const std::string& path, std::string* error);

}  // namespace iplib
