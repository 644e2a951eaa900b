/*
 * Reads a secret from a file or creates one there, and hands back the text either way.
 * readExisting returns the trimmed first line of an existing file and narrows its mode. When that
 * gives nothing, readOrCreateSecret asks randomHex for 32 random bytes as 64 lowercase hex digits.
 * It writes them to path + ".new", syncs that file and renames it over path, so path only ever
 * holds a complete secret.
 */
#include "platform/secret_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace iplib {
namespace {

// An existing first line shorter than this is treated as no secret, and readOrCreateSecret
// replaces the file with a new one.
constexpr std::size_t MinimumLength = 32;

std::optional<std::string> randomHex(std::string* error) {
    std::array<unsigned char, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop keeps filling from the offset
        // reached. EINTR is retried; any other failure, or zero bytes, ends with errno's text.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = std::string("no random bytes: ") + std::strerror(errno);
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xA7 gives "a7", so 32 bytes give 64 characters.
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

std::optional<std::string> readExisting(const std::string& path) {
    // With O_NOFOLLOW a symbolic link at path fails to open, and that counts as no file, so a new
    // secret is written.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Any group or other permission bit is cleared. A failing fstat or fchmod is ignored and the
    // read goes on.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    // One read of at most 256 bytes: a first line longer than that is cut at 256.
    std::string content(256, '\0');
    const ssize_t n = ::read(fd, content.data(), content.size());
    ::close(fd);
    if (n <= 0) return std::nullopt;
    content.resize(static_cast<std::size_t>(n));
    // Cuts at the first CR or LF, so the "\r\n" written below is dropped; a file holding only a
    // line end gives an empty text.
    content = content.substr(0, content.find_first_of("\r\n"));
    const auto first = content.find_first_not_of(" \t");
    const auto last = content.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    content = content.substr(first, last - first + 1);
    if (content.size() < MinimumLength) return std::nullopt;
    return content;
}

}  // namespace

std::optional<std::string> readOrCreateSecret(const std::string& path, std::string* error) {
    if (auto existing = readExisting(path)) return existing;
    auto secret = randomHex(error);
    if (!secret) return std::nullopt;
    // A new file under a temporary name, then renamed: a crash never leaves a short secret.
    const std::string temporary = path + ".new";
    // O_TRUNC discards a ".new" left by an earlier failed attempt. The 0600 here applies only when
    // the file is created, hence the fchmod below.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot create " + temporary + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string content = *secret + "\r\n";
    // The && chain writes only after fchmod succeeds and syncs only after the whole content is
    // written. The sync comes before the rename, so the contents are on disk before the name
    // points at them.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // On any failure path keeps its previous contents and the temporary is removed.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    // Returned without the "\r\n", the same text readExisting gives back on a later start.
    return secret;
}

}  // namespace iplib
