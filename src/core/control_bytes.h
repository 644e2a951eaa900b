// The control bytes that travel inside texts, frames and files: one definition for every
// module that builds or reads them.
#pragma once

namespace iplib::control_bytes {

inline constexpr char SOH = 0x01;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;

}  // namespace iplib::control_bytes
