// The report codes of this controller's queries: which lines `report`
// sends for each. The shared host rules name them through `rc::`.
#pragma once
#include <cstdint>

namespace controller5x::query_code {
inline constexpr std::uint32_t kModel = 0x000001;
inline constexpr std::uint32_t kSerial = 0x000008;
inline constexpr std::uint32_t kFirmware = 0x000010;
inline constexpr std::uint32_t kHardware = 0x000020;
inline constexpr std::uint32_t kDataVersion = 0x000040;
inline constexpr std::uint32_t kPodVersion = 0x000200;
inline constexpr std::uint32_t kPodFirmware = 0x000400;
inline constexpr std::uint32_t kPodHardware = 0x000800;
inline constexpr std::uint32_t kDisplay = 0x002000;
inline constexpr std::uint32_t kLabels = 0x004000;   // LAMBDAS
inline constexpr std::uint32_t kCurrents = 0x008000; // sends nothing here
inline constexpr std::uint32_t kUsages = 0x020000;   // sends nothing here
inline constexpr std::uint32_t kLamA = 0x080000, kLamB = 0x100000, kLamC = 0x200000,
                               kLamD = 0x400000;
inline constexpr std::uint32_t kLive = 0x800000;
inline constexpr std::uint32_t kVersions = 0x000270;
inline constexpr std::uint32_t kIdentity = 0x780279;
inline constexpr std::uint32_t kLams = 0x780000;
} // namespace controller5x::query_code
