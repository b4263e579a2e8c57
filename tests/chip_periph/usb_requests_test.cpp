// The standard requests of enumeration as a chip's device core answers them,
// and what reaches the class.
#include <gtest/gtest.h>

#include <vector>

#include "board/usb_requests.hpp"

namespace {

using namespace board;
using board::UsbRequests;

// Records what the request handler does with the control endpoint. The bytes are copied, so they
// outlive the caller's buffer, and nothing resets between requests: stalls add up and sent keeps
// the last answer.
struct Ep0 final : board::UsbControlEndpoint {
    std::vector<std::uint8_t> sent;
    // Tells an empty answer from no answer, which sent alone cannot.
    bool answered = false;
    int stalls = 0;
    // -1 lies outside the range of a std::uint8_t, so it means that no address was set.
    int address = -1;
    void send(const std::uint8_t* data, std::uint16_t length) override {
        sent.assign(data, data + length);
        answered = true;
    }
    void stall() override { ++stalls; }
    void set_address(std::uint8_t a) override { address = a; }
};

// Counts the calls that reach the class. A test changes init_result or setup_result to make it
// refuse; the comma expressions count first, so a refused call is counted as well.
struct Class final : UsbClass {
    int inits = 0, deinits = 0, setups = 0;
    UsbResult init_result = UsbResult::ok;
    UsbResult setup_result = UsbResult::ok;
    UsbResult do_init(std::uint8_t) override { return ++inits, init_result; }
    UsbResult do_deinit(std::uint8_t) override { return ++deinits, UsbResult::ok; }
    UsbResult do_setup(const UsbSetup&) override { return ++setups, setup_result; }
    UsbResult do_ep0_rx_ready() override { return UsbResult::ok; }
    UsbResult do_data_in(std::uint8_t) override { return UsbResult::ok; }
    UsbResult do_data_out(std::uint8_t, std::uint16_t) override { return UsbResult::ok; }
    UsbResult do_sof(std::uint32_t) override { return UsbResult::ok; }
};

constexpr std::uint8_t kDevice[18] = {18, 1, 0, 2};
// Bytes 2 and 3 hold the total length, low byte first: 9. Bit 6 of 0xC0 is the self-powered flag
// that the status test relies on.
constexpr std::uint8_t kConfig[9] = {9, 2, 9, 0, 1, 1, 0, 0xC0, 5}; // value 1, self-powered
constexpr std::uint8_t kLanguage[4] = {4, 3, 0x09, 0x04};
constexpr std::uint8_t kString1[4] = {4, 3, 'V', 0};

// A null pointer with length 0 stands for a descriptor that does not exist, and the tests expect a
// stall for it.
struct Descriptors final : UsbDescriptors {
    UsbBytes do_device() override { return {kDevice, sizeof kDevice}; }
    UsbBytes do_device_qualifier() override { return {nullptr, 0}; }
    UsbBytes do_configuration() override { return {kConfig, sizeof kConfig}; }
    UsbBytes do_other_speed_configuration() override { return {kConfig, sizeof kConfig}; }
    UsbBytes do_language() override { return {kLanguage, sizeof kLanguage}; }
    UsbBytes do_string(std::uint8_t i) override {
        return i == 1 ? UsbBytes{kString1, sizeof kString1} : UsbBytes{nullptr, 0};
    }
};

struct Rig {
    Ep0 ep0;
    Class cls;
    Descriptors desc;
    UsbRequests requests{ep0};
    // The constructor body runs after the members are built, so start receives a complete class
    // and descriptor set. They are destroyed after requests, which is declared last.
    Rig() { requests.start(cls, desc); }
    void standard_in(std::uint8_t request, std::uint16_t value) {
        // The length of 255 exceeds the longest descriptor here, 18 bytes, so no expected answer
        // is shortened.
        requests.setup({kUsbDirIn, request, value, 0, 255});
    }
    void standard_out(std::uint8_t request, std::uint16_t value) {
        requests.setup({0, request, value, 0, 0});
    }
};

TEST(UsbRequests, GetDescriptorServesEachKindAndStallsWhatDoesNotExist) {
    struct Case {
        std::uint16_t value;
        const std::uint8_t* bytes;
        std::size_t length;
    };
    // The high byte of the value is the descriptor type and the low byte its index: string 0 is
    // the language list, string 1 exists and string 9 does not.
    const Case cases[] = {
        {kUsbDescDevice << 8, kDevice, sizeof kDevice},
        {kUsbDescConfiguration << 8, kConfig, sizeof kConfig},
        {kUsbDescOtherSpeedConfiguration << 8, kConfig, sizeof kConfig},
        {kUsbDescString << 8, kLanguage, sizeof kLanguage},
        {kUsbDescString << 8 | 1, kString1, sizeof kString1},
        {kUsbDescString << 8 | 9, nullptr, 0},
        {kUsbDescDeviceQualifier << 8, nullptr, 0},
        {0x2200, nullptr, 0}, // a report descriptor: no such thing here
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the stall count and the sent bytes of one case out of the
        // next.
        Rig rig;
        rig.standard_in(kUsbGetDescriptor, c.value);
        if (c.bytes == nullptr) {
            EXPECT_EQ(rig.ep0.stalls, 1) << std::hex << c.value;
            EXPECT_FALSE(rig.ep0.answered);
        } else {
            EXPECT_EQ(rig.ep0.sent, std::vector<std::uint8_t>(c.bytes, c.bytes + c.length));
            EXPECT_EQ(rig.ep0.stalls, 0);
        }
    }
}

TEST(UsbRequests, ConfigurationStartsAndEndsTheClassOnce) {
    Rig rig;
    rig.standard_out(kUsbSetAddress, 0x85);
    // A USB address has seven bits: 0x85 without its top bit is 5.
    EXPECT_EQ(rig.ep0.address, 5);
    rig.standard_out(kUsbSetConfiguration, 2);
    EXPECT_EQ(rig.ep0.stalls, 1) << "not a configuration the descriptors offer";
    EXPECT_FALSE(rig.requests.configured());
    rig.standard_out(kUsbSetConfiguration, 1);
    // Choosing the active configuration again must not start the class a second time, so inits
    // stays at 1.
    rig.standard_out(kUsbSetConfiguration, 1);
    EXPECT_EQ(rig.cls.inits, 1);
    EXPECT_TRUE(rig.requests.configured());
    rig.standard_in(kUsbGetConfiguration, 0);
    EXPECT_EQ(rig.ep0.sent, std::vector<std::uint8_t>{1});
    rig.standard_out(kUsbSetConfiguration, 0);
    EXPECT_EQ(rig.cls.deinits, 1);
    // Configuration 0 has already ended the class, so the reset must not call deinit again.
    rig.requests.bus_reset();
    EXPECT_EQ(rig.cls.deinits, 1) << "nothing left to end";
}

TEST(UsbRequests, ClassThatRefusesItsConfigurationIsStalled) {
    Rig rig;
    rig.cls.init_result = UsbResult::fail;
    rig.standard_out(kUsbSetConfiguration, 1);
    EXPECT_EQ(rig.ep0.stalls, 1);
    EXPECT_FALSE(rig.requests.configured());
}

TEST(UsbRequests, BusResetEndsTheConfiguration) {
    Rig rig;
    rig.standard_out(kUsbSetConfiguration, 1);
    rig.requests.bus_reset();
    EXPECT_EQ(rig.cls.deinits, 1);
    EXPECT_FALSE(rig.requests.configured());
}

TEST(UsbRequests, ClassRequestsReachTheClassOnlyOnceConfigured) {
    Rig rig;
    const UsbSetup line_state{kUsbTypeClass | kUsbRecipientInterface, 0x22, 3, 0, 0};
    // Before a configuration is chosen the request is stalled and the class is not called.
    rig.requests.setup(line_state);
    EXPECT_EQ(rig.cls.setups, 0);
    EXPECT_EQ(rig.ep0.stalls, 1);
    rig.standard_out(kUsbSetConfiguration, 1);
    rig.requests.setup(line_state);
    EXPECT_EQ(rig.cls.setups, 1);
    rig.cls.setup_result = UsbResult::fail;
    rig.requests.setup(line_state);
    EXPECT_EQ(rig.ep0.stalls, 2);
}

TEST(UsbRequests, StatusSaysSelfPoweredFromTheConfiguration) {
    Rig rig;
    rig.standard_in(kUsbGetStatus, 0);
    // The two status bytes arrive low byte first, and bit 0 of the first means self-powered. For
    // the endpoint asked below, that bit would mean halted, hence 0.
    EXPECT_EQ(rig.ep0.sent, (std::vector<std::uint8_t>{1, 0}));
    rig.requests.setup({kUsbDirIn | kUsbRecipientEndpoint, kUsbGetStatus, 0, 0x81, 2});
    EXPECT_EQ(rig.ep0.sent, (std::vector<std::uint8_t>{0, 0}));
}

TEST(UsbRequests, UnknownStandardRequestAndRequestsBeforeStartAreStalled) {
    Rig rig;
    rig.standard_out(0x0C, 0); // SYNCH_FRAME
    EXPECT_EQ(rig.ep0.stalls, 1);
    Ep0 ep0;
    // Without start this object has neither class nor descriptors, so even a device descriptor
    // request that a rig would answer has to end in a stall.
    UsbRequests idle{ep0};
    idle.setup({kUsbDirIn, kUsbGetDescriptor, kUsbDescDevice << 8, 0, 18});
    EXPECT_EQ(ep0.stalls, 1);
}

} // namespace
