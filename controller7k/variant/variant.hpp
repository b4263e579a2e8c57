// The facts that make this controller the four-channel one. The shared
// controller code (controller_common/) reads them from here and nowhere else:
// counts and letters of the channels, the port set with its ring sizes and
// event bits, identity texts and versions. The stored layout
// (stored_layout/common_data.hpp) is the rest of the description.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board7k.hpp"
#include "common_data.hpp"
#include "port_set.hpp"

namespace controller7k::variant {

// ---- channels: A to D carry LEDs on positioners, E to H are the modules'
// second outputs; each LED channel has its own module on a channel port.
inline constexpr char kChannelLetters[kChannels + 1] = "ABCDEFGH";
inline constexpr int kLedChannelCount = static_cast<int>(kLedChannels);
inline constexpr int kChannelCount = static_cast<int>(kChannels);
inline constexpr int kPositioners = kLedChannelCount;
inline constexpr int kModules = kLedChannelCount;
// Options 0 to 3 are set and reported by number.
inline constexpr unsigned kOptionCount = 4;

// Channel index 0.. of a letter, or -1.
constexpr int chan_index(char letter) {
    for (int i = 0; i < kChannelCount; ++i)
        if (kChannelLetters[i] == letter) return i;
    return -1;
}
constexpr bool is_chan_letter(char letter) { return chan_index(letter) >= 0; }
constexpr bool is_led_chan_letter(char letter) {
    const int i = chan_index(letter);
    return i >= 0 && i < kLedChannelCount;
}
constexpr char chan_letter(int idx) { return kChannelLetters[idx]; }

// ---- ports: one bit per stream.
enum PortBit : std::uint16_t {
    kChanA = 1,
    kChanB = 2,
    kChanC = 4,
    kChanD = 8,
    kV24 = 16,
    kPod = 32,
    kCdcA = 64,
    kCdcB = 128,
    kHostPorts = 0xF0,
    kChannelPorts = 0x0F,
};
// The modules' ports: where a telemetry subscription asks for measurements.
inline constexpr std::uint16_t kModulePorts = kChannelPorts;

// The USARTs in the order they are initialised: USART1, USART2, USART3,
// UART4, UART5, USART6.
inline constexpr int kUsarts = 6;
inline constexpr UsartPortInfo kUsartPorts[kUsarts] = {
    {"Chan A ", "usart1 Rx", "usart1 Tx", 512, 512, 1, kChanA, " ... USART 1\n"},
    {"V24    ", "usart2 Rx", "usart2 Tx", 512, 1024, 2, kV24, " ... USART 2\n"},
    {"Pod    ", "usart3 Rx", "usart3 Tx", 512, 512, 4, kPod, " ... USART 3\n"},
    {"Chan C ", "usart4 Rx", "usart4 Tx", 512, 512, 8, kChanC, " ... USART 4\n"},
    {"Chan D ", "usart5 Rx", "usart5 Tx", 512, 512, 16, kChanD, " ... USART 5\n"},
    {"Chan B ", "usart6 Rx", "usart6 Tx", 512, 512, 32, kChanB, " ... USART 6\n"},
};
constexpr std::size_t usart_ring_bytes() { return ring_bytes(kUsartPorts); }
// Live reporting at start: the four channel ports and the pod.
inline constexpr std::uint16_t kLiveAtStart = 0x002F;
// The host-facing USARTs as indices into kUsartPorts.
inline constexpr int kV24Usart = 1;
inline constexpr int kPodUsart = 2;
// The channel port of each module, A to D, as an index into kUsartPorts.
inline constexpr int kModuleUsart[kModules] = {0, 5, 3, 4};

// The letters of the monitor's show/hide commands.
inline constexpr MonitorTag kMonitorTags[] = {{'A', kChanA}, {'B', kChanB}, {'C', kChanC},
                                              {'D', kChanD}, {'V', kV24},   {'P', kPod},
                                              {'U', kCdcA},  {'W', kCdcB},  {'S', 0x100}};
inline constexpr const char* kMonitorTagHelp = "? -- Valid tags are [ABCDPSUVW]\n";

// ---- event bits
inline constexpr std::uint32_t kUsartEvents = 0x3F;   // irq_events: a USART has bytes
inline constexpr std::uint32_t kMotorTimerEvent = 64; // irq_events: the stepper timer ticked

// ---- identity
inline constexpr const char* kSyslogBanner = "     -----qV-7160 SYSLOG-----\n";
inline constexpr const char* kWelcome[] = {"Velkorn Quorvane\n", "Hello, pleased to meet you.\n"};
// The model line by the stored model letter; "XMODEL=" stores it on this
// hardware code only.
inline constexpr ModelName kModels[] = {{'T', "XMODEL=qV-7160\n"}};
inline constexpr const char* kUnknownModel = "XMODEL=unknown\n";
inline constexpr std::uint8_t kModelHardwareCode = 2;
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionBuild = 33;

// ---- USB device: a build setting (C7K_USB_PRODUCT_ID); the default follows
// the model number.
#ifndef C7K_USB_PRODUCT_ID
#define C7K_USB_PRODUCT_ID 0x7160
#endif
inline constexpr std::uint16_t kUsbProductId = C7K_USB_PRODUCT_ID;
inline constexpr char kUsbProduct[] = "qV7160";

} // namespace controller7k::variant

namespace controller7k {
using variant::PortBit;
using enum variant::PortBit;
} // namespace controller7k
