// The facts that make this controller the four-channel one. The shared
// controller code (controller_common/) reads them from here and nowhere else:
// counts and letters of the channels, the port set with its ring sizes and
// event bits, identity texts and versions. The stored layout
// (stored_layout/c7k_stored_layout.hpp) is the rest of the description.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board7k.hpp"
#include "c7k_stored_layout.hpp"
#include "port_set.hpp"
#include "variant_facts.hpp"

namespace controller7k {

struct Variant {
    // ---- channels: A to D carry LEDs on positioners, E to H are the modules'
    // second outputs; each LED channel has its own module on a channel port.
    static constexpr char kChannelLetters[kChannels + 1] = "ABCDEFGH";
    static constexpr int kLedChannelCount = static_cast<int>(kLedChannels);
    static constexpr int kChannelCount = static_cast<int>(kChannels);
    static constexpr int kPositioners = kLedChannelCount;
    static constexpr int kModules = kLedChannelCount;
    // Options 0 to 3 are set and reported by number.
    static constexpr unsigned kOptionCount = 4;

    // The index of a channel letter (A to H), or kNoChannel.
    static constexpr int kNoChannel = -1;
    static constexpr int chan_index(char letter) {
        for (int i = 0; i < kChannelCount; ++i)
            if (kChannelLetters[i] == letter) return i;
        return kNoChannel;
    }
    static constexpr bool is_chan_letter(char letter) { return chan_index(letter) >= 0; }
    static constexpr bool is_led_chan_letter(char letter) {
        const int i = chan_index(letter);
        return i >= 0 && i < kLedChannelCount;
    }
    static constexpr char chan_letter(int idx) { return kChannelLetters[idx]; }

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
    static constexpr std::uint16_t kModulePorts = kChannelPorts;

    // The USARTs in the order they are initialised: USART1, USART2, USART3,
    // UART4, UART5, USART6.
    static constexpr int kUsarts = 6;
    static constexpr UsartPortInfo kUsartPorts[kUsarts] = {
        {"Chan A ", "usart1 Rx", "usart1 Tx", 512, 512, 1, kChanA, " ... USART 1\n"},
        {"V24    ", "usart2 Rx", "usart2 Tx", 512, 1024, 2, kV24, " ... USART 2\n"},
        {"Pod    ", "usart3 Rx", "usart3 Tx", 512, 512, 4, kPod, " ... USART 3\n"},
        {"Chan C ", "usart4 Rx", "usart4 Tx", 512, 512, 8, kChanC, " ... USART 4\n"},
        {"Chan D ", "usart5 Rx", "usart5 Tx", 512, 512, 16, kChanD, " ... USART 5\n"},
        {"Chan B ", "usart6 Rx", "usart6 Tx", 512, 512, 32, kChanB, " ... USART 6\n"},
    };
    static constexpr std::size_t usart_ring_bytes() { return ring_bytes(kUsartPorts); }
    // Live reporting at start: the four channel ports and the pod.
    static constexpr std::uint16_t kLiveAtStart = 0x002F;
    // The host-facing USARTs as indices into kUsartPorts.
    static constexpr int kV24Usart = 1;
    static constexpr int kPodUsart = 2;
    // The channel port of each module, A to D, as an index into kUsartPorts.
    static constexpr int kModuleUsart[kModules] = {0, 5, 3, 4};

    // The letters of the monitor's show/hide commands.
    static constexpr MonitorTag kMonitorTags[] = {{'A', kChanA}, {'B', kChanB}, {'C', kChanC},
                                                  {'D', kChanD}, {'V', kV24},   {'P', kPod},
                                                  {'U', kCdcA},  {'W', kCdcB},  {'S', 0x100}};
    static constexpr const char* kMonitorTagHelp = "? -- Valid tags are [ABCDPSUVW]\n";

    // ---- event bits
    static constexpr std::uint32_t kUsartEvents = 0x3F;   // irq_events: a USART has bytes
    static constexpr std::uint32_t kMotorTimerEvent = 64; // irq_events: the stepper timer ticked

    // ---- identity
    static constexpr const char* kSyslogBanner = "     -----qV-7160 SYSLOG-----\n";
    static constexpr const char* kWelcome[] = {"Velkorn Quorvane\n",
                                               "Hello, pleased to meet you.\n"};
    // The model line by the stored model letter; "XMODEL=" stores it on this
    // hardware code only.
    static constexpr ModelName kModels[] = {{'T', "XMODEL=qV-7160\n"}};
    static constexpr const char* kUnknownModel = "XMODEL=unknown\n";
    static constexpr std::uint8_t kModelHardwareCode = 2;
    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 3;
    static constexpr int kVersionBuild = 33;

    // ---- USB device: a build setting (C7K_USB_PRODUCT_ID); the default follows
    // the model number.
#ifndef C7K_USB_PRODUCT_ID
#define C7K_USB_PRODUCT_ID 0x7160
#endif
    static constexpr std::uint16_t kUsbProductId = C7K_USB_PRODUCT_ID;
    static constexpr char kUsbProduct[] = "qV7160";
};

using PortBit = Variant::PortBit;
using enum Variant::PortBit;
static_assert(ControllerVariant<Variant>, "the variant states every fact the shared code reads");
} // namespace controller7k
