// The OTG device core against a register block in memory: the test plays
// the core's side, putting received packets and their status where the
// core would, raising the interrupt flags, and reading back what the driver
// pushed into the transmit FIFOs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "images/board_tables.hpp"
#include "periph/stm32f2/otg_device.hpp"
// The four-channel controller's descriptors; controller5x's configuration is
// the same set of endpoints.
#include "controller7k/variant/controller_ns.hpp"
#include "usb_cdc/usbd_desc.hpp"

namespace {

using namespace board;
using namespace board::chip::stm32f2;
using Bytes = std::vector<std::uint8_t>;

// The ten listed bytes are followed by eight zeros, since the array size fixes the length at 18.
// The answers are checked as prefixes of this array.
constexpr std::uint8_t kDevice[18] = {18, 1, 0, 2, 0, 0, 0, 64, 0x83, 0x04};
// A configuration 70 bytes long: more than one packet.
constexpr std::uint8_t kConfig[70] = {9, 2, 70, 0, 1, 1, 0, 0xC0, 5};
// Exactly one full 64-byte packet, the length at which an answer may or may not need a zero-length
// packet after it.
constexpr std::uint8_t kString64[64] = {64, 3, 'A', 0};

struct Descriptors final : UsbDescriptors {
    UsbBytes do_device() override { return {kDevice, sizeof kDevice}; }
    // An empty answer makes the driver refuse the request; the stall test asks for this descriptor
    // to get there.
    UsbBytes do_device_qualifier() override { return {nullptr, 0}; }
    UsbBytes do_configuration() override { return {kConfig, sizeof kConfig}; }
    UsbBytes do_other_speed_configuration() override { return {kConfig, sizeof kConfig}; }
    UsbBytes do_language() override { return {nullptr, 0}; }
    UsbBytes do_string(std::uint8_t) override { return {kString64, sizeof kString64}; }
};

// A class with one bulk pair and a class request with a data stage.
struct Class final : UsbClass {
    // Set by the rig before the device starts, because do_init and the data callbacks call back
    // through it.
    UsbDevice* dev = nullptr;
    std::uint8_t rx[64] = {};
    std::uint8_t coding[7] = {};
    int rx_ready = 0, data_in = 0;
    Bytes received;
    std::vector<std::uint32_t> frames;
    // Reached when a test sends SET_CONFIGURATION. It opens both directions of endpoint 1 and arms
    // the OUT side, so a bulk packet can be received straight afterwards.
    UsbResult do_init(std::uint8_t) override {
        dev->ep_open(0x81, 64, UsbEpType::bulk);
        dev->ep_open(0x01, 64, UsbEpType::bulk);
        dev->ep_prepare_rx(0x01, rx, sizeof rx);
        return UsbResult::ok;
    }
    UsbResult do_deinit(std::uint8_t) override { return UsbResult::ok; }
    UsbResult do_setup(const UsbSetup& r) override {
        if (r.bRequest != 0x20) return UsbResult::fail;
        // Arms the data stage and returns; the seven bytes come in a later packet, and
        // do_ep0_rx_ready reports them.
        dev->ctl_prepare_rx(coding, sizeof coding);
        return UsbResult::ok;
    }
    UsbResult do_ep0_rx_ready() override { return ++rx_ready, UsbResult::ok; }
    UsbResult do_data_in(std::uint8_t) override { return ++data_in, UsbResult::ok; }
    // The bytes are copied out before the endpoint is armed again, as the same buffer is handed
    // back for the next packet.
    UsbResult do_data_out(std::uint8_t ep, std::uint16_t length) override {
        received.assign(rx, rx + length);
        dev->ep_prepare_rx(ep, rx, sizeof rx);
        return UsbResult::ok;
    }
    UsbResult do_sof(std::uint32_t frame) override {
        return frames.push_back(frame), UsbResult::ok;
    }
};

// Joins the driver, a class and the descriptors to one register block. A test calls setup,
// out_data, out_event or in_done as the host and core would act; each ends in raise, which runs
// the driver's interrupt routine, and the test then reads the registers and FIFOs. The class is a
// parameter so that another one can be put on the same core.
template <class Cls = Class>
struct OtgRig {
    // Created before the core, which keeps working on this block; make_unique value-initialises
    // it, so tests start from cleared registers.
    std::unique_ptr<OtgRegs> regs = std::make_unique<OtgRegs>();
    OtgDevice core;
    Cls cls;
    Descriptors desc;
    UsbDevice& dev() { return core; }

    explicit OtgRig(const OtgSetup& setup = OtgSetup{6, true, 0}) : core{*regs, setup} {
        cls.dev = &core;
        // The AHB-idle status is the hardware's to raise; in plain memory it has to stand before
        // the start.
        regs->GRSTCTL = kOtgGrstctlAhbidl;
        dev().start(cls, desc);
        // Bus reset and then enumeration done, in the order a real host causes them. Every test
        // therefore starts with a device that is enumerated but not yet configured.
        raise(kOtgGintUsbrst);
        raise(kOtgGintEnumdne);
    }
    // The flags are assigned, not added, so one call presents just the events named. The interrupt
    // routine runs within the call, and its effects can be checked as soon as it returns.
    void raise(std::uint32_t flags) {
        regs->GINTSTS = flags;
        core.irq();
    }
    // Packs the bytes four to a word, lowest byte first, into FIFO 0, which serves received data
    // of whichever endpoint. The bytes 1 to 7 become 0x04030201 and 0x00070605; the missing byte
    // of the last word stays zero.
    void fifo_packet(std::uint32_t status, const Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 4) {
            std::uint32_t word = 0;
            for (std::size_t b = 0; b < 4 && at + b < bytes.size(); ++b)
                word |= std::uint32_t{bytes[at + b]} << (8 * b);
            regs->FIFO[0][at / 4] = word;
        }
        // The byte count goes in from bit 4, above the endpoint number: five bytes for endpoint 1
        // add 0x50 | 1 to the packet status.
        regs->GRXSTSP = status | (static_cast<std::uint32_t>(bytes.size()) << 4);
        raise(kOtgGintRxflvl);
    }
    // OUT endpoints have the upper half of DAINT and IN endpoints the lower: endpoint 1 is bit 17
    // here and bit 1 in in_done.
    void out_event(std::uint8_t ep, std::uint32_t flags) {
        regs->DAINT = 1u << (16 + ep);
        regs->OUT[ep].DOEPINT = flags;
        raise(kOtgGintOepint);
    }
    // Plays the host having taken the packet. The driver may load the next packet during this
    // call, so in_packet gives different answers before and after it.
    void in_done(std::uint8_t ep) {
        regs->DAINT = 1u << ep;
        regs->IN[ep].DIEPINT = kOtgEpintXfrc;
        raise(kOtgGintIepint);
    }
    // The core disables the control endpoint's OUT side when a SETUP arrives.
    void setup(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t length) {
        regs->OUT[0].DOEPCTL = 0;
        // Value and length travel low byte first: a length of 255 is sent as 0xFF, 0x00. The two
        // bytes between them, the index, are zero in these tests.
        fifo_packet(6u << 17, Bytes{type, request, std::uint8_t(value), std::uint8_t(value >> 8), 0,
                                    0, std::uint8_t(length), std::uint8_t(length >> 8)});
        // The set-up event follows the packet, so the eight bytes are already taken from the FIFO
        // when the driver acts on them.
        out_event(0, kOtgEpintStup);
    }
    // Delivers the bytes without completing the transfer; a test that wants the class told raises
    // out_event with the transfer-complete flag afterwards.
    void out_data(std::uint8_t ep, const Bytes& bytes) { fifo_packet(2u << 17 | ep, bytes); }
    // The packet the driver put into an IN endpoint's FIFO last.
    Bytes in_packet(std::uint8_t ep) const {
        // The size is the low 19 bits and the packet count the ten above. Eight bytes in one
        // packet read 0x80008, and a zero-length packet reads 0x80000, which differs from a
        // register never written.
        const std::uint32_t size = regs->IN[ep].DIEPTSIZ & 0x7FFFF;
        EXPECT_EQ(regs->IN[ep].DIEPTSIZ >> 19 & 0x3FF, 1u) << "one packet";
        Bytes out(size);
        for (std::uint32_t i = 0; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(regs->FIFO[ep][i / 4] >> (8 * (i % 4)));
        return out;
    }
    // Both bits count: the endpoint must be enabled and its NAK cleared before the host's packet
    // is accepted.
    bool ep0_out_armed() const {
        return (regs->OUT[0].DOEPCTL & (kOtgEpctlEpena | kOtgEpctlCnak)) ==
               (kOtgEpctlEpena | kOtgEpctlCnak);
    }
};

TEST(OtgDevice, StartPlansTheFifosAndConnects) {
    OtgRig<> rig;
    OtgRegs& r = *rig.regs;
    // Sizes and start addresses are in words. Receiving takes words 0 to 127, then each IN
    // endpoint gets 32: endpoint 0 from 128, endpoint 1 from 160, up to endpoint 5 from 288, so
    // the plan ends at 320 without overlap.
    EXPECT_EQ(r.GRXFSIZ, 128u);
    EXPECT_EQ(r.DIEPTXF0, (32u << 16) | 128u);
    for (unsigned ep = 1; ep < 6; ++ep) EXPECT_EQ(r.DIEPTXF[ep - 1], (32u << 16) | (128 + 32 * ep));
    EXPECT_EQ(r.DCTL & kOtgDctlSdis, 0u);
    EXPECT_NE(r.GAHBCFG & kOtgGahbcfgGint, 0u);
    EXPECT_NE(r.GUSBCFG & kOtgGusbcfgFdmod, 0u);
    EXPECT_NE(r.GCCFG & kOtgGccfgPwrdwn, 0u);
    EXPECT_EQ(r.DCFG & 3u, kOtgDcfgDspdFull);
    // After the bus reset the control endpoint takes SETUP packets.
    EXPECT_EQ(r.DAINTMSK, (1u << 0) | (1u << 16));
    // The field in the top bits is the number of back-to-back SETUP packets the endpoint will
    // take.
    EXPECT_EQ(r.OUT[0].DOEPTSIZ >> 29, 3u);
}

// The 70 bytes leave as 64 and 6. The second packet is short, which itself ends the data stage, so
// no empty packet follows although 255 bytes were asked for.
TEST(OtgDevice, DescriptorGoesInPacketsAndTheStatusStageFollows) {
    OtgRig<> rig;
    rig.setup(0x80, kUsbGetDescriptor, kUsbDescConfiguration << 8, 255);
    EXPECT_EQ(rig.in_packet(0), Bytes(kConfig, kConfig + 64));
    rig.in_done(0);
    EXPECT_EQ(rig.in_packet(0), Bytes(kConfig + 64, kConfig + 70));
    // The OUT side must stay unarmed until the last data packet has gone; only its completion
    // opens the status stage.
    EXPECT_FALSE(rig.ep0_out_armed());
    rig.in_done(0);
    EXPECT_TRUE(rig.ep0_out_armed()) << "the host's empty status packet is awaited";
}

// With 255 bytes asked for and 64 sent, the host cannot tell from a full packet that the answer is
// over, so an empty one has to follow.
TEST(OtgDevice, AnswerShorterThanAskedEndingOnAFullPacketGetsAZeroLengthPacket) {
    OtgRig<> rig;
    rig.setup(0x80, kUsbGetDescriptor, kUsbDescString << 8 | 1, 255);
    EXPECT_EQ(rig.in_packet(0).size(), 64u);
    rig.in_done(0);
    EXPECT_EQ(rig.in_packet(0).size(), 0u);
    EXPECT_FALSE(rig.ep0_out_armed());
    rig.in_done(0);
    EXPECT_TRUE(rig.ep0_out_armed());

    // Asked for exactly 64: the full packet ends the data stage.
    rig.setup(0x80, kUsbGetDescriptor, kUsbDescString << 8 | 1, 64);
    // The setup helper cleared the endpoint's control register, so this cannot be the armed state
    // left by the first request.
    EXPECT_FALSE(rig.ep0_out_armed());
    rig.in_done(0);
    // A zero-length packet would have overwritten the size with 0; the old 64 still standing shows
    // that none was loaded.
    EXPECT_EQ(rig.in_packet(0).size(), 64u) << "no packet after it";
    EXPECT_TRUE(rig.ep0_out_armed());
}

TEST(OtgDevice, AnswerIsCutAtTheLengthAsked) {
    OtgRig<> rig;
    rig.setup(0x80, kUsbGetDescriptor, kUsbDescDevice << 8, 8);
    EXPECT_EQ(rig.in_packet(0), Bytes(kDevice, kDevice + 8));
}

TEST(OtgDevice, SetAddressTakesEffectAndAnswersWithAnEmptyStatus) {
    OtgRig<> rig;
    // A value the driver would not leave, so the comparison below proves that the status packet
    // was really written.
    rig.regs->IN[0].DIEPTSIZ = 0xFFFF;
    rig.setup(0x00, kUsbSetAddress, 9, 0);
    // Checked before any in_done: the address is in the register as soon as the request is
    // handled, without waiting for the status stage.
    EXPECT_EQ((rig.regs->DCFG >> 4) & 0x7F, 9u);
    EXPECT_EQ(rig.regs->IN[0].DIEPTSIZ, 1u << 19) << "an empty status packet";
}

TEST(OtgDevice, RefusedRequestStallsBothDirectionsOfTheControlEndpoint) {
    OtgRig<> rig;
    rig.setup(0x80, kUsbGetDescriptor, kUsbDescDeviceQualifier << 8, 10);
    EXPECT_NE(rig.regs->IN[0].DIEPCTL & kOtgEpctlStall, 0u);
    EXPECT_NE(rig.regs->OUT[0].DOEPCTL & kOtgEpctlStall, 0u);
}

TEST(OtgDevice, ClassRequestWithADataStageDeliversItsBytesThenAcknowledges) {
    OtgRig<> rig;
    rig.setup(0x00, kUsbSetConfiguration, 1, 0);
    // Type 0x21 is a class request to an interface with data from the host; the OUT side is armed
    // for its seven bytes.
    rig.setup(0x21, 0x20, 0, 7);
    EXPECT_TRUE(rig.ep0_out_armed());
    rig.out_data(0, {0x00, 0xE1, 0, 0, 0, 0, 8});
    // The bytes were stored when the packet arrived; this completion is what calls the class and
    // starts the acknowledgement.
    rig.out_event(0, kOtgEpintXfrc);
    EXPECT_EQ(rig.cls.rx_ready, 1);
    EXPECT_EQ(Bytes(rig.cls.coding, rig.cls.coding + 7), (Bytes{0x00, 0xE1, 0, 0, 0, 0, 8}));
    EXPECT_EQ(rig.regs->IN[0].DIEPTSIZ, 1u << 19) << "the status stage";
}

TEST(OtgDevice, BulkPacketsGoBothWaysThroughTheEndpointsFifos) {
    OtgRig<> rig;
    rig.setup(0x00, kUsbSetConfiguration, 1, 0);
    const std::uint32_t in1 = rig.regs->IN[1].DIEPCTL;
    EXPECT_NE(in1 & kOtgEpctlUsbaep, 0u);
    EXPECT_EQ((in1 >> kOtgEpctlEptypShift) & 3u, 2u) << "bulk";
    EXPECT_EQ((in1 >> kOtgEpctlTxfnumShift) & 0xFu, 1u) << "its own FIFO";

    rig.out_data(1, {'C', 'A', 'N', '\r', '\n'});
    rig.out_event(1, kOtgEpintXfrc);
    EXPECT_EQ(rig.cls.received, (Bytes{'C', 'A', 'N', '\r', '\n'}));

    const std::uint8_t reply[] = "CA020N\r\n";
    // Bit 7 of the address means IN, so 0x81 goes to FIFO 1. The length 8 leaves out the string's
    // terminating zero.
    rig.dev().ep_transmit(0x81, reply, 8);
    EXPECT_EQ(rig.in_packet(1), Bytes(reply, reply + 8));
    const std::uint8_t other[] = "X";
    // A transmit while the earlier packet is still pending must change neither the FIFO nor the
    // size; the caller has to send again after the completion.
    rig.dev().ep_transmit(0x81, other, 1);
    EXPECT_EQ(rig.in_packet(1), Bytes(reply, reply + 8)) << "one packet in flight";
    rig.in_done(1);
    EXPECT_EQ(rig.cls.data_in, 1);
    rig.dev().ep_transmit(0x81, other, 1);
    EXPECT_EQ(rig.in_packet(1), Bytes{'X'});
}

TEST(OtgDevice, OutPacketLongerThanTheBufferIsCutAndTheFifoEmptied) {
    OtgRig<> rig;
    rig.setup(0x00, kUsbSetConfiguration, 1, 0);
    std::uint8_t small[4] = {};
    // Replaces the 64-byte buffer that do_init armed. Of the seven bytes, four are stored and
    // counted, and the array's end is not passed.
    rig.dev().ep_prepare_rx(0x01, small, sizeof small);
    rig.out_data(1, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(rig.dev().ep_rx_count(0x01), 4u);
    EXPECT_EQ(Bytes(small, small + 4), (Bytes{1, 2, 3, 4}));
}

TEST(OtgDevice, FramesAreCountedWhileTheClassDoesNotWantThem) {
    OtgRig<> rig;
    rig.setup(0x00, kUsbSetConfiguration, 1, 0);
    // These frames are counted without reaching the class, which is why the first one it sees
    // after sof_enable is number 4.
    for (int i = 0; i < 3; ++i) rig.raise(kOtgGintSof);
    EXPECT_TRUE(rig.cls.frames.empty());
    rig.dev().sof_enable(true);
    rig.raise(kOtgGintSof);
    EXPECT_EQ(rig.cls.frames, std::vector<std::uint32_t>{4});
    rig.raise(kOtgGintUsbrst);
    // Frame 1 after the reset is counted but not delivered. Once configured again, the class gets
    // frame 2, without a second sof_enable.
    rig.raise(kOtgGintSof);
    EXPECT_EQ(rig.cls.frames.size(), 1u) << "an unconfigured device has no class to call";
    rig.setup(0x00, kUsbSetConfiguration, 1, 0);
    rig.raise(kOtgGintSof);
    EXPECT_EQ(rig.cls.frames.back(), 2u) << "frames count from the bus reset";
}

// The controllers' class opens every endpoint its configuration descriptor
// declares when the host configures the device, as the CDC glue does.
struct ControllerEndpoints final : UsbClass {
    UsbDevice* dev = nullptr;
    std::vector<std::uint8_t> opened;
    UsbResult do_init(std::uint8_t) override {
        const auto& cfg = controller7k::usbd_cdc_CfgDesc;
        // Each descriptor starts with its own length, which is the step to the next. A zero length
        // would never advance, so it ends the walk, and the bound keeps the type byte inside the
        // array.
        for (std::size_t at = 0; at + 1 < cfg.size() && cfg[at] != 0; at += cfg[at]) {
            if (cfg[at + 1] != 5) continue; // endpoint descriptors only
            const auto max_packet = static_cast<std::uint16_t>(cfg[at + 4] | cfg[at + 5] << 8);
            dev->ep_open(cfg[at + 2], max_packet, static_cast<UsbEpType>(cfg[at + 3] & 3));
            // Recorded whether or not the core accepted the endpoint, so the test can compare what
            // was asked for with what became active.
            opened.push_back(cfg[at + 2]);
        }
        return UsbResult::ok;
    }
    UsbResult do_deinit(std::uint8_t) override { return UsbResult::ok; }
    UsbResult do_setup(const UsbSetup&) override { return UsbResult::fail; }
    UsbResult do_ep0_rx_ready() override { return UsbResult::ok; }
    UsbResult do_data_in(std::uint8_t) override { return UsbResult::ok; }
    UsbResult do_data_out(std::uint8_t, std::uint16_t) override { return UsbResult::ok; }
    UsbResult do_sof(std::uint32_t) override { return UsbResult::ok; }
};

// Bit 7 picks the IN or OUT registers and the rest is the index: 0x84 looks at IN[4].
bool endpoint_active(const OtgRegs& r, std::uint8_t ep) {
    const std::uint8_t n = ep & 0x7F;
    const std::uint32_t ctl = (ep & 0x80) != 0 ? r.IN[n].DIEPCTL : r.OUT[n].DOEPCTL;
    return (ctl & kOtgEpctlUsbaep) != 0;
}

// The boards bind the controllers' device to a core with every endpoint the
// two ports need; a core with fewer refuses the notification endpoint of
// CDC B (0x84), and the driver counts the refusal.
TEST(OtgDevice, TheControllersConfigurationOpensEveryEndpointOnTheBoardsCore) {
    struct Case {
        const char* core;
        std::uint8_t endpoints;
        std::uint8_t refused;
    };
    // A core of four endpoints has numbers 0 to 3, so 0x84 is the one refusal; the rest must still
    // open.
    const Case cases[] = {{"the boards' core", board::chip::boards::kControllerUsb.endpoints, 0},
                          {"a core of four endpoints", 4, 1}};
    for (const Case& c : cases) {
        OtgSetup setup = board::chip::boards::kControllerUsb;
        setup.endpoints = c.endpoints;
        setup.settle_loops = 0;
        OtgRig<ControllerEndpoints> rig{setup};
        rig.setup(0x00, 9, 1, 0); // SET_CONFIGURATION 1
        // All six must have been asked for in both cases. An ASSERT, since the checks below mean
        // little with an incomplete list.
        ASSERT_EQ(rig.cls.opened.size(), 6u) << c.core;
        EXPECT_EQ(rig.core.refused_endpoints(), c.refused) << c.core;
        for (std::uint8_t ep : rig.cls.opened)
            EXPECT_EQ(endpoint_active(*rig.regs, ep), (ep & 0x7F) < c.endpoints)
                << c.core << ": endpoint 0x" << std::hex << int(ep);
    }
}

} // namespace
