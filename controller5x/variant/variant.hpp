// The facts that make this controller the three-channel one. The shared
// controller code (controller_common/) reads them from here: channel
// letters, the port set with its ring sizes and event bits, monitor letters,
// identity texts, versions and the USB product. The stored image
// (nv_image.hpp) and the pins (board5x.hpp) are the rest of the description.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port_set.hpp"

namespace controller5x::variant {

// ---- channels: A to C each drive one fixed LED; S stands for the selected
// channels and T for the TTL output. There are no Ext channels.
inline constexpr int kLedChannelCount = 3;
inline constexpr int kIndexS = 4;
inline constexpr int kIndexT = 5;
inline constexpr char kChannelLetters[] = "ABC";
// Options 0 to 3 are set and reported by number.
inline constexpr unsigned kOptionCount = 4;

// `chan_to_idx`: the index of a letter, or -1 for any letter this controller
// does not have.
constexpr int chan_to_idx(char letter) {
    switch (letter) {
    case 'A': return 0;
    case 'B': return 1;
    case 'C': return 2;
    case 'S': return kIndexS;
    case 'T': return kIndexT;
    default: return -1;
    }
}
// `idx_to_chan`: the letter of an index, or 0.
constexpr char idx_to_chan(int idx) {
    if (idx >= 0 && idx < kLedChannelCount) return kChannelLetters[idx];
    return idx == kIndexS ? 'S' : idx == kIndexT ? 'T' : '\0';
}
constexpr int led_index(char letter) {
    const int i = chan_to_idx(letter);
    return i >= 0 && i < kLedChannelCount ? i : -1;
}

// ---- ports: one bit per stream.
enum PortBit : std::uint16_t {
    kV24 = 1,
    kPod = 2,
    kCdcA = 4,
    kCdcB = 8,
    kHostPorts = 0x0F,
};
// No LED modules: nothing to ask for measurements.
inline constexpr std::uint16_t kModulePorts = 0;

// USART2 (RS-232) and USART3 (the pod). The event bits are those the shared
// Comms task waits on.
inline constexpr int kUsarts = 2;
inline constexpr UsartPortInfo kUsartPorts[kUsarts] = {
    {"V24    ", "usart2 Rx", "usart2 Tx", 512, 1024, 2, kV24, " ... USART 2\n"},
    {"Pod    ", "usart3 Rx", "usart3 Tx", 512, 512, 4, kPod, " ... USART 3\n"},
};
constexpr std::size_t usart_ring_bytes() { return ring_bytes(kUsartPorts); }
// Live reporting at start: the pod only.
inline constexpr std::uint16_t kLiveAtStart = kPod;
inline constexpr int kV24Usart = 0;
inline constexpr int kPodUsart = 1;
inline constexpr std::uint32_t kUsartEvents = 0x06;      // irq_events: USART2, USART3 have bytes
inline constexpr std::uint32_t kTriggerEvent = 1u << 14; // irq_events: the trigger input

inline constexpr MonitorTag kMonitorTags[] = {
    {'V', kV24}, {'P', kPod}, {'U', kCdcA}, {'W', kCdcB}, {'S', 0x100}};
inline constexpr const char* kMonitorTagHelp = "? -- Valid tags are [PSUVW]\n";

// ---- identity
inline constexpr const char* kSyslogBanner = "     -----qV-530 SYSLOG-----\n";
inline constexpr const char* kWelcome[] = {"Velkorn Quorvane\n", "Hello, pleased to meet you.\n"};
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionBuild = 313;

// The model lines by the stored model letter; "XMODEL=" stores one of these
// letters on this hardware code only.
inline constexpr ModelName kModels[] = {
    {'C', "XMODEL=qV-530\n"}, {'W', "XMODEL=qV-530-Ivory\n"}, {'B', "XMODEL=qV-520\n"}};
inline constexpr const char* kUnknownModel = "XMODEL=unknown\n";
inline constexpr std::uint8_t kModelHardwareCode = 1;

// ---- USB device
#ifndef C5X_USB_PRODUCT_ID
#define C5X_USB_PRODUCT_ID 0x0530
#endif
inline constexpr std::uint16_t kUsbProductId = C5X_USB_PRODUCT_ID;
inline constexpr char kUsbProduct[] = "qV-530";

} // namespace controller5x::variant

namespace controller5x {
using variant::PortBit;
using enum variant::PortBit;
} // namespace controller5x
