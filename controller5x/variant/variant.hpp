// The facts that make this controller the three-channel one. The shared
// controller code (controller_common/) reads them from here: channel
// letters, the port set with its ring sizes and event bits, monitor letters,
// identity texts, versions and the USB product. The stored image
// (nv_image.hpp) and the pins (board5x.hpp) are the rest of the description.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port_set.hpp"
#include "variant_facts.hpp"

namespace controller5x {

struct Variant {
    // ---- channels: A to C each drive one fixed LED; S stands for the selected
    // channels and T for the TTL output. There are no Ext channels.
    static constexpr int kLedChannelCount = 3;
    static constexpr int kIndexS = 4;
    static constexpr int kIndexT = 5;
    static constexpr char kChannelLetters[] = "ABC";
    // Options 0 to 3 are set and reported by number.
    static constexpr unsigned kOptionCount = 4;

    // The index of a channel letter, or kNoChannel for any letter this
    // controller does not have.
    static constexpr int kNoChannel = -1;
    static constexpr int chan_index(char letter) {
        switch (letter) {
        case 'A': return 0;
        case 'B': return 1;
        case 'C': return 2;
        case 'S': return kIndexS;
        case 'T': return kIndexT;
        default: return kNoChannel;
        }
    }
    // `idx_to_chan`: the letter of an index, or 0.
    static constexpr char idx_to_chan(int idx) {
        if (idx >= 0 && idx < kLedChannelCount) return kChannelLetters[idx];
        return idx == kIndexS ? 'S' : idx == kIndexT ? 'T' : '\0';
    }
    // The index of an LED channel's letter (A to C), or kNoChannel.
    static constexpr int led_index(char letter) {
        const int i = chan_index(letter);
        return i >= 0 && i < kLedChannelCount ? i : kNoChannel;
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
    static constexpr std::uint16_t kModulePorts = 0;

    // USART2 (RS-232) and USART3 (the pod). The event bits are those the shared
    // Comms task waits on.
    static constexpr int kUsarts = 2;
    static constexpr UsartPortInfo kUsartPorts[kUsarts] = {
        {"V24    ", "usart2 Rx", "usart2 Tx", 512, 1024, 2, kV24, " ... USART 2\n"},
        {"Pod    ", "usart3 Rx", "usart3 Tx", 512, 512, 4, kPod, " ... USART 3\n"},
    };
    static constexpr std::size_t usart_ring_bytes() { return ring_bytes(kUsartPorts); }
    // Live reporting at start: the pod only.
    static constexpr std::uint16_t kLiveAtStart = kPod;
    static constexpr int kV24Usart = 0;
    static constexpr int kPodUsart = 1;
    static constexpr std::uint32_t kUsartEvents = 0x06; // irq_events: USART2, USART3 have bytes
    static constexpr std::uint32_t kTriggerEvent = 1u << 14; // irq_events: the trigger input

    static constexpr MonitorTag kMonitorTags[] = {
        {'V', kV24}, {'P', kPod}, {'U', kCdcA}, {'W', kCdcB}, {'S', 0x100}};
    static constexpr const char* kMonitorTagHelp = "? -- Valid tags are [PSUVW]\n";

    // ---- identity
    static constexpr const char* kSyslogBanner = "     -----qV-530 SYSLOG-----\n";
    static constexpr const char* kWelcome[] = {"Velkorn Quorvane\n",
                                               "Hello, pleased to meet you.\n"};
    static constexpr int kVersionMajor = 1;
    static constexpr int kVersionMinor = 1;
    static constexpr int kVersionBuild = 313;

    // The model lines by the stored model letter; "XMODEL=" stores one of these
    // letters on this hardware code only.
    static constexpr ModelName kModels[] = {
        {'C', "XMODEL=qV-530\n"}, {'W', "XMODEL=qV-530-Ivory\n"}, {'B', "XMODEL=qV-520\n"}};
    static constexpr const char* kUnknownModel = "XMODEL=unknown\n";
    static constexpr std::uint8_t kModelHardwareCode = 1;

    // ---- USB device
#ifndef C5X_USB_PRODUCT_ID
#define C5X_USB_PRODUCT_ID 0x0530
#endif
    static constexpr std::uint16_t kUsbProductId = C5X_USB_PRODUCT_ID;
    static constexpr char kUsbProduct[] = "qV-530";
};

using PortBit = Variant::PortBit;
using enum Variant::PortBit;
static_assert(ControllerVariant<Variant>, "the variant states every fact the shared code reads");
} // namespace controller5x
