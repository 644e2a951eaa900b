/*
 * Builds and parses the byte frames of the terminal protocol. It makes the checksum and the
 * outgoing command frames, finds a complete frame in a receive buffer, checks a received checksum
 * and rewrites the address digits before delivery.
 */
#include "terminal_link/frames.h"

#include "core/text.h"

namespace iplib::frames {

std::string checksum(std::string_view bytes) {
    unsigned sum = 0;
    // Each char goes through unsigned char, so a byte such as E7 adds 231 rather than a negative
    // value.
    for (char c : bytes) sum += static_cast<unsigned char>(c);
    return text::hex2(sum);
}

std::string commandFrame(std::string_view commandText, int terminalNumber) {
    std::string body(commandText);
    if (auto p = body.find('['); p != std::string::npos) body.replace(p, 1, std::to_string(terminalNumber));
    std::string frame;
    frame.reserve(body.size() + 4);
    frame += STX;
    frame += body;
    // The checksum covers STX and the body but not ETX, the same run that checksumAccepted sums.
    frame += checksum(frame);
    frame += ETX;
    return frame;
}

const std::string& keepAlive(bool cellular) { return cellular ? CellularKeepAlive : PlainKeepAlive; }

std::optional<FrameSpan> findFrame(std::string_view buffer) {
    const std::size_t s = buffer.find(STX);
    if (s == std::string_view::npos) return std::nullopt;
    const std::size_t e = buffer.find(ETX, s + 1);
    if (e == std::string_view::npos) return std::nullopt;
    // Example: for 02 'a' 02 'b' 03, s is 0, e is 4 and the last STX before e is at 2, giving {2,
    // 5, 0}; bytes 0 and 1 are the fragment.
    return FrameSpan{buffer.rfind(STX, e), e + 1, s};
}

bool checksumAccepted(std::string_view frame) {
    if (frame.size() < 3) return false;
    const std::string_view received = frame.substr(frame.size() - 3, 2);
    if (received == "??") return true;
    return checksum(frame.substr(0, frame.size() - 3)) == received;
}

std::string rewriteAddress(std::string frame, std::string_view numberField) {
    if (frame.size() <= 18) return frame;
    const char type = frame[2];
    if (type == 'S' || type == 'D') return frame;
    // A number field shorter than two characters replaces only what it has.
    const std::string_view digits = numberField.size() >= 2 ? numberField.substr(numberField.size() - 2) : numberField;
    // Indexes 15 and 16 are the header's positions 16 and 17; a one-character field writes only
    // index 15.
    for (std::size_t i = 0; i < digits.size(); ++i) frame[15 + i] = digits[i];
    return frame;
}

}  // namespace iplib::frames
