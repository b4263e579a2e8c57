// The numeric arguments the host command scanner hands to its operations:
// report code sets, text field codes, positioner codes and parser modes.
#pragma once
#include "controller_image.hpp"
#include <cstdint>

namespace QV_CONTROLLER_NS {

// Bits of the argument of `report`; each bit (or group of bits) prints its
// lines in the order `report` emits them.
namespace report_code {
inline constexpr std::uint32_t kModel = 0x000001;          // XMODEL=
inline constexpr std::uint32_t kMade = 0x000002;           // XMADE=
inline constexpr std::uint32_t kNothing = 0x000004;        // prints nothing ("MODE")
inline constexpr std::uint32_t kSerial = 0x000008;         // XSERIAL=
inline constexpr std::uint32_t kFirmware = 0x000010;       // XFW_VER=
inline constexpr std::uint32_t kHardware = 0x000020;       // XHW_VER=
inline constexpr std::uint32_t kDataVersion = 0x000040;    // XDATA_VER=
inline constexpr std::uint32_t kPodFirmware = 0x000400;    // XPOD_FW=
inline constexpr std::uint32_t kPodHardware = 0x000800;    // XPOD_HW=
inline constexpr std::uint32_t kDisplay = 0x002000;        // VBL, VCN
inline constexpr std::uint32_t kLabels = 0x004000;         // LAMBDA:l p=
inline constexpr std::uint32_t kCurrents = 0x008000;       // XAMP:l p=
inline constexpr std::uint32_t kCurves = 0x010000;         // XLIN:l p=
inline constexpr std::uint32_t kUsages = 0x020000;         // USAGE:l p=, USAGE:SYS=
inline constexpr std::uint32_t kModuleFirmware = 0x040000; // XFW_BAK:A= .. D=
inline constexpr std::uint32_t kLams = 0x780000;           // the LAMS message
inline constexpr std::uint32_t kLive = 0x800000;           // XLIVE=
inline constexpr std::uint32_t kParserMode = 0x1000000;    // mode line of the port

// "XVER": every version the controller knows.
inline constexpr std::uint32_t kVersions =
    kFirmware | kHardware | kDataVersion | kPodFirmware | kModuleFirmware;
// "XREAD": identity, versions and the LED in each light path.
inline constexpr std::uint32_t kIdentity = kModel | kSerial | kVersions | kLams;
// "XREAD" from a backend module: only what the module needs to know of us.
inline constexpr std::uint32_t kModuleRead = kFirmware | kHardware;

static_assert(kVersions == 0x40470);
static_assert(kIdentity == 0x7C0479);
static_assert(kModuleRead == 0x30);
static_assert((kLams & (kModuleFirmware | kLive)) == 0, "LAMS bits overlap their neighbours");
} // namespace report_code

// Text fields written by `store`.
namespace store_code {
inline constexpr std::uint8_t kMade = 1;
inline constexpr std::uint8_t kSerial = 3;
inline constexpr std::uint8_t kPodFirmware = 10;
inline constexpr std::uint8_t kPodHardware = 11;
inline constexpr std::uint8_t kModuleFirmware = 18; // text starts at the module letter
} // namespace store_code

// `motor_move` codes: where the positioner goes and at which ramp limit.
namespace motor_code {
inline constexpr std::uint8_t kStop = 0;     // "."
inline constexpr std::uint8_t kGoto = 1;     // ":" n, at the fast limit
inline constexpr std::uint8_t kHomeSlow = 2; // "<"
inline constexpr std::uint8_t kHomeFast = 3; // "<<"
inline constexpr std::uint8_t kEndSlow = 4;  // ">"
inline constexpr std::uint8_t kEndFast = 5;  // ">>"
inline constexpr std::uint8_t kStepUp = 6;   // "+"
inline constexpr std::uint8_t kStepDown = 7; // "-"
} // namespace motor_code

// `motor_report` modes.
namespace motor_report_mode {
inline constexpr std::uint8_t kOff = 0;    // "X"
inline constexpr std::uint8_t kOnce = 1;   // "?"
inline constexpr std::uint8_t kFollow = 2; // "?+"
} // namespace motor_report_mode

// What `select_parser` switches a host port to.
namespace parser_mode {
inline constexpr std::uint8_t kNormal = 0;
inline constexpr std::uint8_t kMonitor = 1;
inline constexpr std::uint8_t kDiagnostics = 2;
} // namespace parser_mode

} // namespace QV_CONTROLLER_NS
