// The USB descriptors of a controller: one composite device with two CDC ACM
// functions (CDC A on interfaces 0 and 1, CDC B on interfaces 2 and 3), each
// bound together by an interface association. The product identifier and
// the product string are the variant's.
#pragma once
#include "controller_image.hpp"
#include <array>
#include <cstddef>
#include <cstdint>

#include QV_CONTROLLER_VARIANT

namespace QV_CONTROLLER_NS {

constexpr std::uint16_t kUsbVendorId = 0x0483;
constexpr std::uint16_t kUsbProductId = Variant::kUsbProductId;

constexpr std::uint8_t usb_lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr std::uint8_t usb_hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

// The descriptors are laid out as the bus sees them, one descriptor a line.
// clang-format off
inline constexpr std::array<std::uint8_t, 18> USBD_DeviceDesc = {
    18, 0x01,                       // device
    0x00, 0x02,                     // USB 2.00
    0x00, 0x00, 0x00,               // class given per interface
    64,                             // control endpoint packet size
    usb_lo(kUsbVendorId), usb_hi(kUsbVendorId),
    usb_lo(kUsbProductId), usb_hi(kUsbProductId),
    0x00, 0x01,                     // device release 1.00
    1, 2, 3,                        // manufacturer, product, serial number
    1,                              // configurations
};

inline constexpr std::array<std::uint8_t, 10> USBD_DeviceQualifierDesc = {
    10, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 64, 1, 0x00,
};

// Endpoints of the two functions.
constexpr std::uint8_t CDC1_CMD_EP = 0x82;
constexpr std::uint8_t CDC1_IN_EP = 0x81;
constexpr std::uint8_t CDC1_OUT_EP = 0x01;
constexpr std::uint8_t CDC2_CMD_EP = 0x84;
constexpr std::uint8_t CDC2_IN_EP = 0x83;
constexpr std::uint8_t CDC2_OUT_EP = 0x03;
constexpr std::uint16_t CDC_DATA_PACKET_SIZE = 64;
constexpr std::uint16_t CDC_CMD_PACKET_SIZE = 8;

constexpr std::size_t kCfgDescLength = 141;

inline constexpr std::array<std::uint8_t, kCfgDescLength> usbd_cdc_CfgDesc = {
    // Configuration
    9, 0x02, usb_lo(kCfgDescLength), usb_hi(kCfgDescLength),
    4,          // interfaces
    1,          // configuration value
    4,          // string
    0xC0,       // self-powered
    5,          // 10 mA

    // ---- CDC A ----
    // Interface association
    8, 0x0B, 0, 2, 0x02, 0x00, 0x00, 5,
    // Interface 0: communication
    9, 0x04, 0, 0, 1, 0x02, 0x02, 0x00, 5,
    // Header: CDC release 2.00
    5, 0x24, 0x00, 0x00, 0x02,
    // Call management: capabilities, data interface
    5, 0x24, 0x01, 0x02, 1,
    // Abstract control management: capabilities
    4, 0x24, 0x02, 0x02,
    // Union: control, subordinate
    5, 0x24, 0x06, 0, 1,
    // Notification endpoint: interrupt, 8 bytes, interval 16
    7, 0x05, CDC1_CMD_EP, 0x03, usb_lo(CDC_CMD_PACKET_SIZE), usb_hi(CDC_CMD_PACKET_SIZE), 16,
    // Interface 1: data
    9, 0x04, 1, 0, 2, 0x0A, 0x00, 0x00, 6,
    7, 0x05, CDC1_OUT_EP, 0x02, usb_lo(CDC_DATA_PACKET_SIZE), usb_hi(CDC_DATA_PACKET_SIZE), 0,
    7, 0x05, CDC1_IN_EP, 0x02, usb_lo(CDC_DATA_PACKET_SIZE), usb_hi(CDC_DATA_PACKET_SIZE), 0,

    // ---- CDC B ----
    8, 0x0B, 2, 2, 0x02, 0x00, 0x00, 7,
    9, 0x04, 2, 0, 1, 0x02, 0x02, 0x00, 7,
    // Header: CDC release 1.10
    5, 0x24, 0x00, 0x10, 0x01,
    5, 0x24, 0x01, 0x02, 3,
    // Abstract control management: no capabilities
    4, 0x24, 0x02, 0x00,
    5, 0x24, 0x06, 2, 3,
    7, 0x05, CDC2_CMD_EP, 0x03, usb_lo(CDC_CMD_PACKET_SIZE), usb_hi(CDC_CMD_PACKET_SIZE), 16,
    9, 0x04, 3, 0, 2, 0x0A, 0x00, 0x00, 8,
    7, 0x05, CDC2_OUT_EP, 0x02, usb_lo(CDC_DATA_PACKET_SIZE), usb_hi(CDC_DATA_PACKET_SIZE), 0,
    7, 0x05, CDC2_IN_EP, 0x02, usb_lo(CDC_DATA_PACKET_SIZE), usb_hi(CDC_DATA_PACKET_SIZE), 0,
};
static_assert(usbd_cdc_CfgDesc.size() == 141);
static_assert(usbd_cdc_CfgDesc[2] == 141 && usbd_cdc_CfgDesc[3] == 0, "wTotalLength");

// The answer to a request for the class-specific type 0x21 starts at byte 27
// of the configuration (counting from 0): the second byte of CDC A's first
// functional descriptor, which begins at byte 26 behind the configuration,
// the association and interface 0. Hosts that ask for it get these bytes.
// At most 132 bytes are sent, and never more than the configuration holds
// from there (114): nothing beyond its end is read.
constexpr std::size_t kCdcClassDescOffset = 27;
constexpr std::size_t kCdcClassDescMax = 132;
static_assert(usbd_cdc_CfgDesc[kCdcClassDescOffset - 1] == 5 &&
                  usbd_cdc_CfgDesc[kCdcClassDescOffset] == 0x24,
              "inside the first functional descriptor");

// The descriptors add up: walking them by their length fields lands on the end.
constexpr bool descriptors_chain(const std::array<std::uint8_t, kCfgDescLength>& d) {
    std::size_t at = 0;
    int interfaces = 0;
    while (at < d.size()) {
        if (d[at] == 0) return false;
        if (d[at + 1] == 0x04) ++interfaces;
        at += d[at];
    }
    return at == d.size() && interfaces == d[4];
}
// clang-format on
static_assert(descriptors_chain(usbd_cdc_CfgDesc));

inline constexpr std::array<std::uint8_t, 4> USBD_LangIDDesc = {4, 0x03, 0x09, 0x04};

// A string descriptor in UTF-16LE, built from an ASCII text at compile time.
template <std::size_t N>
constexpr std::array<std::uint8_t, 2 + 2 * (N - 1)> usb_string(const char (&text)[N]) {
    static_assert(2 + 2 * (N - 1) <= 255, "a string descriptor holds at most 126 characters");
    std::array<std::uint8_t, 2 + 2 * (N - 1)> d{};
    d[0] = static_cast<std::uint8_t>(d.size());
    d[1] = 0x03;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        d[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        d[3 + 2 * i] = 0;
    }
    return d;
}

inline constexpr auto USBD_MANUFACTURER_STRING = usb_string("Velkorn Ltd");
inline constexpr auto USBD_PRODUCT_STRING = usb_string(Variant::kUsbProduct);
inline constexpr auto USBD_SERIALNUMBER_STRING = usb_string("0000");
inline constexpr auto USBD_CONFIGURATION_STRING = usb_string("VCP Configuration");
inline constexpr auto USBD_INTERFACE_A_STRING = usb_string("USB Virtual Serial Port A");
inline constexpr auto USBD_DATA_A_STRING = usb_string("(VCP Data A)");
inline constexpr auto USBD_INTERFACE_B_STRING = usb_string("USB Virtual Serial Port B");
inline constexpr auto USBD_DATA_B_STRING = usb_string("(VCP Data B)");

struct UsbString {
    const std::uint8_t* data;
    std::uint8_t length;
};

// Strings 1 to 8; entry 0 stands for the language descriptor.
inline constexpr std::array<UsbString, 9> USBD_Strings = {{
    {USBD_LangIDDesc.data(), USBD_LangIDDesc.size()},
    {USBD_MANUFACTURER_STRING.data(), USBD_MANUFACTURER_STRING.size()},
    {USBD_PRODUCT_STRING.data(), USBD_PRODUCT_STRING.size()},
    {USBD_SERIALNUMBER_STRING.data(), USBD_SERIALNUMBER_STRING.size()},
    {USBD_CONFIGURATION_STRING.data(), USBD_CONFIGURATION_STRING.size()},
    {USBD_INTERFACE_A_STRING.data(), USBD_INTERFACE_A_STRING.size()},
    {USBD_DATA_A_STRING.data(), USBD_DATA_A_STRING.size()},
    {USBD_INTERFACE_B_STRING.data(), USBD_INTERFACE_B_STRING.size()},
    {USBD_DATA_B_STRING.data(), USBD_DATA_B_STRING.size()},
}};
constexpr std::uint8_t kUsbLastString = 8;

} // namespace QV_CONTROLLER_NS
