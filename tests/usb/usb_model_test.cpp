// The host-side USB model against a minimal class that lets each test decide
// when endpoints are armed and frames are wanted.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "board/host/usb_model.hpp"
#include "sim/world.hpp"

using board::UsbBytes;
using board::UsbResult;
using board::UsbSetup;
using board::host::UsbModel;

namespace {

// Bit 7 of a USB endpoint address gives the direction, so 0x01 and 0x81 are the OUT and IN sides
// of the same endpoint number. The host-side calls in the tests use index 0 for this pair.
constexpr std::uint8_t kOut = 0x01;
constexpr std::uint8_t kIn = 0x81;

struct ProbeClass final : board::UsbClass, board::UsbDescriptors {
    // Must point at the model before it starts, because do_init and do_sof call through it without
    // a null check.
    board::UsbDevice* core = nullptr;
    std::uint8_t buffer[64]{};
    std::vector<std::uint16_t> out_lengths;
    std::vector<std::uint32_t> frames;
    std::uint32_t stop_sof_at = 0;
    int inits = 0, deinits = 0, data_ins = 0;

    static constexpr std::array<std::uint8_t, 18> kDevice = {18,   1,    0,    2, 0, 0, 0, 64, 0x34,
                                                             0x12, 0x78, 0x56, 0, 1, 0, 0, 0,  1};
    static constexpr std::array<std::uint8_t, 9> kConfig = {9, 2, 9, 0, 0, 1, 0, 0xC0, 5};
    static constexpr std::array<std::uint8_t, 4> kLanguage = {4, 3, 0x09, 0x04};

    // Opens both bulk endpoints with 64-byte packets but arms no receive. OUT data therefore stays
    // with the host until a test calls ep_prepare_rx itself.
    UsbResult do_init(std::uint8_t) override {
        ++inits;
        core->ep_open(kOut, 64, board::UsbEpType::bulk);
        core->ep_open(kIn, 64, board::UsbEpType::bulk);
        return UsbResult::ok;
    }
    UsbResult do_deinit(std::uint8_t) override {
        ++deinits;
        return UsbResult::ok;
    }
    UsbResult do_setup(const UsbSetup&) override { return UsbResult::fail; }
    UsbResult do_ep0_rx_ready() override { return UsbResult::ok; }
    UsbResult do_data_in(std::uint8_t) override {
        ++data_ins;
        return UsbResult::ok;
    }
    UsbResult do_data_out(std::uint8_t, std::uint16_t length) override {
        out_lengths.push_back(length);
        return UsbResult::ok; // does not re-arm: the test does
    }
    // The frame is recorded before the comparison, so the stopping frame is itself in the list:
    // with stop_sof_at = 5 the list ends in 5. Frames are switched off from inside the callback,
    // which also exercises that path in the model.
    UsbResult do_sof(std::uint32_t frame) override {
        frames.push_back(frame);
        if (frame == stop_sof_at) core->sof_enable(false);
        return UsbResult::ok;
    }
    UsbBytes do_device() override { return {kDevice.data(), kDevice.size()}; }
    // A null pointer with length zero stands for a descriptor the device lacks. The enumeration
    // test expects an empty qualifier and a stalled string request from these.
    UsbBytes do_device_qualifier() override { return {nullptr, 0}; }
    UsbBytes do_configuration() override { return {kConfig.data(), kConfig.size()}; }
    UsbBytes do_other_speed_configuration() override { return {nullptr, 0}; }
    UsbBytes do_language() override { return {kLanguage.data(), kLanguage.size()}; }
    UsbBytes do_string(std::uint8_t) override { return {nullptr, 0}; }
};

// Member order matters: world comes first because ctl and usb both take its clock when they are
// constructed.
struct ModelWorld : ::testing::Test {
    sim::World world;
    board::HostCtl ctl{world.clock()};
    UsbModel usb{ctl, world.clock()};
    ProbeClass probe;

    void SetUp() override {
        world.add_mcu(ctl, "probe");
        // Set before start and attach, since do_init uses core. The probe is then passed twice,
        // once as the class and once as the source of descriptors.
        probe.core = &usb;
        usb.start(probe, probe);
        usb.attach();
        // Simulated time moves only through run_for, so configuration is checked after this short
        // step. If the assertion fails, GoogleTest skips the test body.
        world.run_for(sim::kMicrosecond);
        ASSERT_TRUE(usb.configured());
    }
};

TEST_F(ModelWorld, EnumerationReadsTheDescriptorsAndConfigures) {
    EXPECT_EQ(probe.inits, 1);
    EXPECT_EQ(usb.address(), 1);
    EXPECT_EQ(usb.device_descriptor(),
              std::vector<std::uint8_t>(ProbeClass::kDevice.begin(), ProbeClass::kDevice.end()));
    EXPECT_EQ(usb.configuration_descriptor(),
              std::vector<std::uint8_t>(ProbeClass::kConfig.begin(), ProbeClass::kConfig.end()));
    // A descriptor the device does not have is refused.
    EXPECT_TRUE(usb.qualifier_descriptor().empty());
    EXPECT_EQ(usb.get_descriptor(board::kUsbDescString, 1).status, UsbModel::ControlStatus::stall);
    // An unknown configuration value is refused; the current one stays.
    EXPECT_EQ(usb.control(UsbSetup{0x00, board::kUsbSetConfiguration, 7, 0, 0}).status,
              UsbModel::ControlStatus::stall);
    // Still 1 after the request for 7 stalled, which shows that a refused value does not disturb
    // the active configuration.
    EXPECT_EQ(usb.control(UsbSetup{0x80, board::kUsbGetConfiguration, 0, 0, 1}).data,
              std::vector<std::uint8_t>{1});

    usb.detach();
    EXPECT_EQ(probe.deinits, 1);
    EXPECT_FALSE(usb.configured());
    EXPECT_FALSE(usb.send(0, "x"));
}

TEST_F(ModelWorld, OutPacketsWaitUntilTheEndpointIsArmed) {
    // 100 bytes make one full packet of 64 and a remainder of 36. send accepts them all although
    // nothing is armed.
    std::string bytes(100, 'a');
    ASSERT_TRUE(usb.send(0, bytes));
    world.run_for(5 * sim::kMillisecond);
    EXPECT_TRUE(probe.out_lengths.empty()) << "endpoint never armed";

    // One arming takes one packet. As do_data_out does not arm again, the other 36 bytes are still
    // waiting after 5 ms.
    usb.ep_prepare_rx(kOut, probe.buffer, 64);
    world.run_for(5 * sim::kMillisecond);
    EXPECT_EQ(probe.out_lengths, (std::vector<std::uint16_t>{64}));
    EXPECT_EQ(usb.out_waiting(0), 36u);
    EXPECT_EQ(usb.ep_rx_count(kOut), 64);

    // A buffer armed for fewer bytes than a packet takes only that many.
    usb.ep_prepare_rx(kOut, probe.buffer, 20);
    world.run_for(5 * sim::kMillisecond);
    usb.ep_prepare_rx(kOut, probe.buffer, 64);
    world.run_for(5 * sim::kMillisecond);
    // The 36 left over split at the smaller buffer: 20 for the short arming, then 36 - 20 = 16 for
    // the next.
    EXPECT_EQ(probe.out_lengths, (std::vector<std::uint16_t>{64, 20, 16}));
    EXPECT_EQ(usb.out_waiting(0), 0u);
}

TEST_F(ModelWorld, AProgramsUnsentBytesGoWithItsClose) {
    ASSERT_TRUE(usb.send(0, std::string(100, 'a')));
    usb.ep_prepare_rx(kOut, probe.buffer, 64);
    world.run_for(5 * sim::kMillisecond);
    ASSERT_EQ(usb.out_waiting(0), 36u);

    usb.close(0);
    EXPECT_EQ(usb.out_waiting(0), 0u);
    // This arming finds nothing to receive after the close, so it stays pending. The "b" sent
    // later lands in it without another ep_prepare_rx.
    usb.ep_prepare_rx(kOut, probe.buffer, 64);
    world.run_for(5 * sim::kMillisecond);
    EXPECT_EQ(probe.out_lengths, (std::vector<std::uint16_t>{64}));

    // The next program's bytes go as before.
    usb.open(0);
    ASSERT_TRUE(usb.send(0, "b"));
    world.run_for(5 * sim::kMillisecond);
    EXPECT_EQ(probe.out_lengths, (std::vector<std::uint16_t>{64, 1}));
}

TEST_F(ModelWorld, FramesAreDeliveredOnlyWhileWantedAndKeepTheirNumbers) {
    probe.stop_sof_at = 5;
    usb.sof_enable(true);
    world.run_for(100 * sim::kMillisecond);
    EXPECT_EQ(probe.frames, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // 100 ms have passed but only five interrupts are counted, so frames that fall while delivery
    // is off cost the firmware nothing.
    EXPECT_EQ(usb.sof_interrupts(), 5u);

    // Turned on again in the middle of frame 100: the next one is frame 101.
    world.run_for(sim::kMillisecond / 2);
    // Numbering follows simulated time rather than deliveries, so the list jumps from 5 to 101 and
    // ends at the new stop, 102.
    probe.stop_sof_at = 102;
    usb.sof_enable(true);
    world.run_for(10 * sim::kMillisecond);
    EXPECT_EQ(probe.frames, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 101, 102}));
}

TEST_F(ModelWorld, InPacketWaitsForAHostThatDoesNotRead) {
    usb.set_reading(0, false);
    const std::uint8_t data[3] = {'a', 'b', 'c'};
    usb.ep_transmit(kIn, data, 3);
    world.run_for(10 * sim::kMillisecond);
    EXPECT_EQ(probe.data_ins, 0);
    EXPECT_TRUE(usb.received(0).empty());

    // The endpoint is still busy: a second packet is a fault of the firmware.
    usb.ep_transmit(kIn, data, 3);
    // The rejected transmit is only counted. The first packet survives it, and exactly one packet
    // reaches the host once reading resumes.
    EXPECT_EQ(usb.misuse(), 1u);

    usb.set_reading(0, true);
    world.run_for(sim::kMillisecond);
    EXPECT_EQ(probe.data_ins, 1);
    EXPECT_EQ(usb.received_text(0), "abc");
    ASSERT_EQ(usb.in_packets(0).size(), 1u);
    // The transmit came from the test body, not from within do_sof.
    EXPECT_FALSE(usb.in_packets(0)[0].from_sof);
}

} // namespace

TEST_F(ModelWorld, AHostThatKeepsNoRecordsStaysTheSameSizeHoweverMuchPasses) {
    usb.set_recording(false);
    std::size_t to_host = 0;
    // The sink holds a reference to the local to_host, so the simulation must not deliver IN data
    // after this body returns.
    usb.set_in_sink([&](int, const std::uint8_t*, std::size_t n, sim::Nanos) { to_host += n; });
    const std::uint8_t data[64] = {};
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(usb.send(0, "XMODEL\r"));
        usb.ep_prepare_rx(kOut, probe.buffer, 64);
        usb.ep_transmit(kIn, data, sizeof data);
        // Each pass needs its millisecond to finish both transfers; otherwise the next ep_transmit
        // would meet a busy endpoint and the totals would fall short of 2000.
        world.run_for(sim::kMillisecond);
    }
    EXPECT_EQ(probe.out_lengths.size(), 2000u);
    EXPECT_EQ(to_host, 2000u * sizeof data);
    EXPECT_EQ(usb.records(), 0u);

    // A test host keeps its records.
    usb.set_recording(true);
    ASSERT_TRUE(usb.send(0, "x"));
    usb.ep_prepare_rx(kOut, probe.buffer, 64);
    usb.ep_transmit(kIn, data, 3);
    world.run_for(sim::kMillisecond);
    EXPECT_EQ(usb.out_packets(0).size(), 1u);
    // One OUT packet, one IN packet and the three bytes received. Nothing from the 2000 unrecorded
    // passes is added afterwards.
    EXPECT_EQ(usb.records(), 1u + 1u + 3u);
}
