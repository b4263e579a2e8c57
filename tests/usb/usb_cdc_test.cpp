// controller7k's two virtual COM ports, driven by the host model in virtual
// time: descriptors, enumeration, opening and closing, line coding, data in
// both directions, the frame pacing of output, a host that stops reading, and
// what a program that closed its port leaves for the next one (nothing).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "board/host/usb_model.hpp"
#include "sim/world.hpp"
// The four-channel controller's build of the glue.
#include "controller7k/variant/controller_ns.hpp"
#include "usb_cdc/usb_cdc.hpp"
#include "velk/stream_io.hpp"

using board::host::UsbModel;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the USB serial glue from both ends: a modelled host talks to it over USB, while the tests
// read and write the two streams behind it. All parts share one virtual clock, so timed traffic
// moves only while the world runs. Host data reaches a stream as time passes; stream output also
// needs flush_cdcs, which run_with_flush calls after every step. The fixture enumerates the device
// before each test and checks afterwards that the model saw no misuse and the controller did not
// halt. Port 0 stands for cdc1_io and port 1 for cdc2_io.
constexpr const char* kWelcomeOnWire = "Velkorn Quorvane\r\nHello, pleased to meet you.\r\n";

// The member order matters: the controller and the USB model take the world's clock, and the glue
// comes last because it is given references to the members before it. The counter and the log that
// its callbacks write therefore exist before the glue does.
struct CdcWorld : ::testing::Test {
    sim::World world;
    board::HostCtl ctl{world.clock()};
    UsbModel usb{ctl, world.clock()};
    velk::stream_io cdc1_io{};
    velk::stream_io cdc2_io{};
    controller7k::CdcStreamStorage storage{};
    // The glue sets bits here, 64 for port 0 and 128 for port 1. A test that checks them clears
    // the set first, because opening a port sets a bit as well.
    board::CTL_EVENT_SET_t comms_events = 0;
    int welcomes = 0;
    std::vector<std::string> log;
    controller7k::UsbCdc glue{ctl, usb, cdc1_io, cdc2_io, &comms_events, &welcome, this};

    // Static, because the glue takes a plain function pointer and hands the fixture back as self.
    // The texts end in LF alone; the stream's output style adds the CR, which gives the bytes of
    // kWelcomeOnWire.
    static void welcome(void* self, velk::stream_io* s) {
        ++static_cast<CdcWorld*>(self)->welcomes;
        velk::stream_tx_puts(s, "Velkorn Quorvane\n");
        velk::stream_tx_puts(s, "Hello, pleased to meet you.\n");
    }
    static void syslog(void* self, const char* text) {
        static_cast<CdcWorld*>(self)->log.emplace_back(text);
    }

    // The order counts: the streams are set up before the device starts, and the device has
    // started before the host attaches and enumerates it. One microsecond of virtual time is
    // enough for the model to finish. If the assertion fails, the test body does not run.
    void SetUp() override {
        world.add_mcu(ctl, "c7k");
        glue.Init_USBs(storage, &syslog, this);
        glue.start_USB_device();
        usb.attach();
        world.run_for(sim::kMicrosecond);
        ASSERT_TRUE(usb.configured());
    }
    // Runs after every test, so a packet handed to a busy endpoint, which the model counts as
    // misuse, fails the test even if its data looked right.
    void TearDown() override {
        EXPECT_EQ(usb.misuse(), 0u);
        EXPECT_FALSE(ctl.halted()) << ctl.halt_reason();
    }

    velk::stream_io& io(int port) { return port == 0 ? cdc1_io : cdc2_io; }

    // Runs in steps of the Ticker's 10 ms beat, which moves on queued output.
    void run_with_flush(sim::Nanos duration) {
        // Time moves in whole steps, so 50 ms are five steps and 25 ms would become 30. No time
        // passes after the last flush, so the duration needs a margin for output to reach the
        // host.
        const sim::Nanos end = world.now() + duration;
        while (world.now() < end) {
            world.run_for(10 * sim::kMillisecond);
            glue.flush_cdcs();
        }
    }
    // Takes only complete lines, each with its closing CR; text without a line end stays in the
    // stream.
    std::vector<std::string> lines(velk::stream_io& s) {
        std::vector<std::string> out;
        char buf[128];
        while (s.rx.lines != 0) {
            const std::int16_t n = velk::stream_rx_ngetline(&s, buf, sizeof buf);
            // Ends the loop if the line count is not zero but no line comes out, which would
            // otherwise repeat for ever.
            if (n == 0) break;
            out.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Builds the expected string descriptor: total length, type 3, then two bytes for each
    // character, low byte first. "0000" gives 2 + 2 * 4 = 10 bytes. The zero high byte is right
    // for ASCII only, and the length byte limits the text to 126 characters.
    static Bytes utf16_descriptor(const std::string& text) {
        Bytes d{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
        for (char c : text) {
            d.push_back(static_cast<std::uint8_t>(c));
            d.push_back(0);
        }
        return d;
    }
};

// ------------------------------------------------------------- descriptors

// clang-format off
const Bytes kConfiguration = {
    0x09, 0x02, 0x8D, 0x00, 0x04, 0x01, 0x04, 0xC0, 0x05,
    // CDC A
    0x08, 0x0B, 0x00, 0x02, 0x02, 0x00, 0x00, 0x05,
    0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x00, 0x05,
    0x05, 0x24, 0x00, 0x00, 0x02,
    0x05, 0x24, 0x01, 0x02, 0x01,
    0x04, 0x24, 0x02, 0x02,
    0x05, 0x24, 0x06, 0x00, 0x01,
    0x07, 0x05, 0x82, 0x03, 0x08, 0x00, 0x10,
    0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x06,
    0x07, 0x05, 0x01, 0x02, 0x40, 0x00, 0x00,
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
    // CDC B
    0x08, 0x0B, 0x02, 0x02, 0x02, 0x00, 0x00, 0x07,
    0x09, 0x04, 0x02, 0x00, 0x01, 0x02, 0x02, 0x00, 0x07,
    0x05, 0x24, 0x00, 0x10, 0x01,
    0x05, 0x24, 0x01, 0x02, 0x03,
    0x04, 0x24, 0x02, 0x00,
    0x05, 0x24, 0x06, 0x02, 0x03,
    0x07, 0x05, 0x84, 0x03, 0x08, 0x00, 0x10,
    0x09, 0x04, 0x03, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x08,
    0x07, 0x05, 0x03, 0x02, 0x40, 0x00, 0x00,
    0x07, 0x05, 0x83, 0x02, 0x40, 0x00, 0x00,
};
// clang-format on

TEST_F(CdcWorld, EnumerationReadsTheDocumentedDescriptors) {
    // The identifier goes into the descriptor low byte first: 0x1234 would appear as 0x34, 0x12.
    const auto pid = controller7k::kUsbProductId;
    const Bytes device = {0x12,
                          0x01,
                          0x00,
                          0x02,
                          0x00,
                          0x00,
                          0x00,
                          0x40,
                          0x83,
                          0x04,
                          static_cast<std::uint8_t>(pid & 0xFF),
                          static_cast<std::uint8_t>(pid >> 8),
                          0x00,
                          0x01,
                          0x01,
                          0x02,
                          0x03,
                          0x01};
    EXPECT_EQ(usb.device_descriptor(), device);
    EXPECT_EQ(usb.qualifier_descriptor(),
              (Bytes{0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00}));
    // 141 is 0x8D, the total length the table itself states in its third byte. Other tests count
    // offsets from it, so a changed table has to keep both in step.
    ASSERT_EQ(kConfiguration.size(), 141u);
    EXPECT_EQ(usb.configuration_descriptor(), kConfiguration);
    // The other-speed request returns the very same bytes, including the type byte, which stays 2.
    EXPECT_EQ(usb.get_descriptor(board::kUsbDescOtherSpeedConfiguration, 0, 255).data,
              kConfiguration);
    // String 0 lists the languages: 0x0409, low byte first, the same value the string requests
    // below pass.
    EXPECT_EQ(usb.string_descriptors().at(0), (Bytes{0x04, 0x03, 0x09, 0x04}));

    // The position in the array is the string's index. Entry 0 only fills the place of the
    // language list, and the loop starts at 1.
    const std::array<const char*, 9> texts = {"",
                                              "Velkorn Ltd",
                                              "qV7160",
                                              "0000",
                                              "VCP Configuration",
                                              "USB Virtual Serial Port A",
                                              "(VCP Data A)",
                                              "USB Virtual Serial Port B",
                                              "(VCP Data B)"};
    for (std::uint8_t i = 1; i <= 8; ++i) {
        // Asserted first, because at() throws for an index that enumeration did not read.
        ASSERT_EQ(usb.string_descriptors().count(i), 1u) << "string " << int(i) << " not read";
        EXPECT_EQ(usb.string_descriptors().at(i), utf16_descriptor(texts[i])) << int(i);
    }
    // There is no string 9 (nor any above): the request is refused.
    EXPECT_EQ(usb.get_descriptor(board::kUsbDescString, 9, 255, 0x0409).status,
              UsbModel::ControlStatus::stall);
    EXPECT_EQ(usb.get_descriptor(board::kUsbDescString, 200, 255, 0x0409).status,
              UsbModel::ControlStatus::stall);
    // The whole log is compared, so one further message during set-up or enumeration would fail
    // here.
    EXPECT_EQ(log, (std::vector<std::string>{" ... CDC A\n", " ... CDC B\n"}));
}

TEST_F(CdcWorld, StreamsAreSetUpWithTheirLabelsAndRings) {
    // The two blanks at the end belong to the stream names and are compared too.
    const struct {
        velk::stream_io* s;
        const char *name, *rx, *tx;
    } cases[] = {{&cdc1_io, "CDC A  ", "cdc1 Rx", "cdc1 Tx"},
                 {&cdc2_io, "CDC B  ", "cdc2 Rx", "cdc2 Tx"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(c.s->name, c.name);
        EXPECT_STREQ(c.s->rx.name, c.rx);
        EXPECT_STREQ(c.s->tx.name, c.tx);
        EXPECT_EQ(c.s->rx.size, 512);
        EXPECT_EQ(c.s->tx.size, 512);
        EXPECT_EQ(c.s->tx_style, velk::TxStyle::crlf_with_monitor);
        // No host has raised DTR yet.
        EXPECT_EQ(c.s->tx.enabled, 0);
        // The return value is the number of bytes queued. With output disabled it is 0: the text
        // is dropped, not kept for a later opening.
        EXPECT_EQ(velk::stream_tx_puts(c.s, "lost\n"), 0);
    }
}

TEST_F(CdcWorld, ClassRequestsForTheFunctionalDescriptorsAndAlternateSetting) {
    using board::UsbSetup;
    // Type 0x21 to the interface: at most 132 bytes of the configuration
    // from its byte 27 (counting from 0), the second byte of the first CDC
    // header; the configuration holds 141 - 27 = 114 bytes from there.
    struct Case {
        std::uint16_t asked;
        std::size_t sent;
    };
    for (Case k : {Case{255, 114}, Case{132, 114}, Case{114, 114}, Case{10, 10}, Case{1, 1}}) {
        SCOPED_TRACE(k.asked);
        // 0x81 asks an interface for data, and the high byte of 0x2100 is the descriptor type
        // 0x21. Asking for 255 bytes yields the 114 that are there, asking for 10 yields 10.
        const auto r = usb.control(UsbSetup{0x81, board::kUsbGetDescriptor, 0x2100, 0, k.asked});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.data, Bytes(kConfiguration.begin() + 27,
                                kConfiguration.begin() + 27 + static_cast<long>(k.sent)));
    }
    // Pins the offset with literal bytes: the configuration header, association and interface
    // descriptors take 9 + 8 + 9 = 26 bytes, so byte 26 is the CDC header's length and byte 27 its
    // 0x24.
    EXPECT_EQ(Bytes(kConfiguration.begin() + 27, kConfiguration.begin() + 32),
              (Bytes{0x24, 0x00, 0x00, 0x02, 0x05}));
    // Any other type: an empty data stage.
    auto r = usb.control(UsbSetup{0x81, board::kUsbGetDescriptor, 0x2200, 0, 64});
    // An unknown type is acknowledged with no data, not stalled.
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.data.empty());

    // SET_INTERFACE takes the alternate settings 0 and 1, judged by the whole value.
    struct AltCase {
        std::uint16_t value;
        bool taken;
        // The setting read back afterwards; a refused value must leave the earlier one in place.
        std::uint8_t after;
    };
    EXPECT_EQ(usb.control(UsbSetup{0x81, board::kUsbGetInterface, 0, 1, 1}).data, Bytes{0});
    // The cases build on each other. 0x0100 and 0x0101 have the low bytes 0 and 1, so code that
    // looked at the low byte alone would accept them. For 0x0101 and 0xFF00 the setting reads the
    // same either way, and only the status tells.
    for (AltCase k : {AltCase{1, true, 1}, AltCase{2, false, 1}, AltCase{0x0100, false, 1},
                      AltCase{0x0101, false, 1}, AltCase{0, true, 0}, AltCase{0xFF00, false, 0}}) {
        SCOPED_TRACE(k.value);
        EXPECT_EQ(usb.control(UsbSetup{0x01, board::kUsbSetInterface, k.value, 1, 0}).status,
                  k.taken ? UsbModel::ControlStatus::ack : UsbModel::ControlStatus::stall);
        EXPECT_EQ(usb.control(UsbSetup{0x81, board::kUsbGetInterface, 0, 1, 1}).data,
                  Bytes{k.after});
    }
}

// SET_CONTROL_LINE_STATE by interface number: 0 is CDC A, 1 and 2 are CDC B,
// higher numbers are ignored; the receive flag follows RTS, output DTR.
TEST_F(CdcWorld, ControlLineStateByInterfaceAndBits) {
    struct Case {
        std::uint16_t interface;
        // Bit 0 is DTR and bit 1 is RTS: 3 raises both, 1 raises DTR alone.
        std::uint16_t value;
        int port; // the port it acts on, -1 for none
    };
    const Case cases[] = {
        {0, 3, 0},     {1, 3, 1}, {2, 3, 1}, {3, 3, -1}, {4, 3, -1},
        {0x80, 3, -1}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "interface " << k.interface << " value " << k.value);
        // The welcome is sent when DTR rises, so both ports have to be down before each case.
        for (int p : {0, 1}) {
            usb.close(p);
            usb.clear_received(p);
        }
        const int before = welcomes;
        // Built by hand so that interfaces outside the two ports can be named. Those requests are
        // acknowledged as well; they just change nothing.
        const auto r = usb.control(board::UsbSetup{0x21, 0x22, k.value, k.interface, 0});
        EXPECT_TRUE(r.ok());
        // Together with the flushes that follow, this still has to give one welcome, which the
        // count below confirms.
        glue.send_pending_welcomes();
        run_with_flush(50 * sim::kMillisecond);
        for (int p : {0, 1}) {
            const bool acted = p == k.port;
            EXPECT_EQ(io(p).tx.enabled, acted ? 1 : 0) << "port " << p;
            // For interface 1 with value 1, port 1 gets output enabled and its receive flag 0, and
            // port 0 keeps both at 0.
            EXPECT_EQ(io(p).rx.enabled, acted && (k.value & 2) ? 1 : 0) << "port " << p;
            EXPECT_EQ(usb.received_text(p), acted ? kWelcomeOnWire : "") << "port " << p;
        }
        EXPECT_EQ(welcomes - before, k.port >= 0 ? 1 : 0);
        // Without a port there is nothing to send to, and io(-1) would pick cdc2_io.
        if (k.port < 0) continue;
        // The receive flag only records RTS: the data endpoint stays armed,
        // so what the host sends still reaches the stream.
        ASSERT_TRUE(usb.send(k.port, "CAN\r"));
        world.run_for(5 * sim::kMillisecond);
        EXPECT_EQ(io(k.port).rx.lines, 1);
        // Empties the stream, because a later case on the same port again expects exactly one
        // line.
        char line[16];
        while (io(k.port).rx.lines != 0) velk::stream_rx_ngetline(&io(k.port), line, sizeof line);
    }
}

// ------------------------------------------------------ opening and closing

TEST_F(CdcWorld, OpeningAPortSendsTheWelcomeOnceWithCrLf) {
    std::string forwarded[2];
    // The sink sees the IN data as it arrives, apart from the model's own store. It refers to a
    // local array, so no virtual time may run after the test body.
    usb.set_in_sink([&](int port, const std::uint8_t* data, std::size_t n, sim::Nanos) {
        forwarded[port].append(reinterpret_cast<const char*>(data), n);
    });
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(usb.open(port).ok());
        run_with_flush(50 * sim::kMillisecond);
        EXPECT_EQ(usb.received_text(port), kWelcomeOnWire);
        EXPECT_EQ(io(port).tx.enabled, 1);
        EXPECT_EQ(io(port).rx.enabled, 1);

        // Raising DTR again while it is up sends nothing, with or without RTS.
        ASSERT_TRUE(usb.open(port).ok());
        // DTR stays up while RTS drops: the receive flag goes to 0, yet no second welcome follows.
        ASSERT_TRUE(usb.set_control_line_state(port, true, false).ok());
        run_with_flush(50 * sim::kMillisecond);
        EXPECT_EQ(usb.received_text(port), kWelcomeOnWire);
        EXPECT_EQ(io(port).rx.enabled, 0);
        EXPECT_EQ(forwarded[port], kWelcomeOnWire) << "what a bridge would pass on";
    }
    // Six requests in all, but only the two that raised DTR count.
    EXPECT_EQ(welcomes, 2);
}

TEST_F(CdcWorld, DroppingDtrStopsOutputUntilItIsRaisedAgain) {
    usb.open(0);
    run_with_flush(50 * sim::kMillisecond);
    usb.clear_received(0);

    usb.close(0);
    EXPECT_EQ(cdc1_io.tx.enabled, 0);
    // Refused, not stored: the wire text at the end of the test contains CA050N once, from the
    // second attempt.
    EXPECT_EQ(velk::stream_tx_puts(&cdc1_io, "CA050N\n"), 0);
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_TRUE(usb.received(0).empty());

    // Clears the bit left by the first opening, so that the 64 below comes from this one.
    comms_events = 0;
    usb.open(0);
    // The port's task is woken and sends the welcome before its own output.
    EXPECT_EQ(comms_events, 64u);
    // Has to come before the stream's own text, or the order checked on the wire would not be
    // given.
    glue.send_pending_welcomes();
    // The count is in wire bytes: seven characters, with LF sent as CR LF, make 8.
    EXPECT_EQ(velk::stream_tx_puts(&cdc1_io, "CA050N\n"), 8);
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_EQ(usb.received_text(0), std::string(kWelcomeOnWire) + "CA050N\r\n");
}

TEST_F(CdcWorld, AResetClosesBothPortsUntilTheHostRaisesDtr) {
    usb.open(0);
    usb.open(1);
    run_with_flush(50 * sim::kMillisecond);
    usb.clear_received(0);
    usb.clear_received(1);

    usb.detach();
    for (velk::stream_io* s : {&cdc1_io, &cdc2_io}) {
        EXPECT_EQ(s->tx.enabled, 0);
        EXPECT_EQ(s->rx.enabled, 0);
    }
    usb.attach();
    world.run_for(sim::kMicrosecond);
    ASSERT_TRUE(usb.configured());
    // Being configured again is not enough; output stays off until DTR is raised.
    EXPECT_EQ(velk::stream_tx_puts(&cdc1_io, "nobody listens\n"), 0);
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_TRUE(usb.received(0).empty());

    // Only port 1 is reopened. It greets again after the reset, while port 0 stays silent.
    usb.open(1);
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_EQ(usb.received_text(1), kWelcomeOnWire);
    EXPECT_TRUE(usb.received(0).empty());
}

// -------------------------------------------------------------- line coding

TEST_F(CdcWorld, LineCodingDefaultsAndIsKeptPerPort) {
    // The speed comes first, low byte first: 0x0000E100 is 57600. Then follow stop bits, parity
    // and data bits.
    const Bytes k57600_8N1 = {0x00, 0xE1, 0x00, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(usb.get_line_coding(0).data, k57600_8N1);
    EXPECT_EQ(usb.get_line_coding(1).data, k57600_8N1);

    // 0x2580 is 9600; the last three bytes mean two stop bits, even parity and seven data bits.
    const std::array<std::uint8_t, 7> k9600_7E2 = {0x80, 0x25, 0x00, 0x00, 0x02, 0x02, 0x07};
    ASSERT_TRUE(usb.set_line_coding(1, k9600_7E2).ok());
    EXPECT_EQ(usb.get_line_coding(1).data, Bytes(k9600_7E2.begin(), k9600_7E2.end()));
    EXPECT_EQ(usb.get_line_coding(0).data, k57600_8N1);

    // The line coding changes nothing else: the port still opens and talks.
    usb.open(1);
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_EQ(usb.received_text(1), kWelcomeOnWire);

    // An interface beyond both functions has no line coding.
    EXPECT_EQ(usb.control(board::UsbSetup{0xA1, 0x21, 0, 5, 7}).status,
              UsbModel::ControlStatus::stall);
}

// ------------------------------------------------------------------- input

TEST_F(CdcWorld, OutDataReachesTheStreamAndLineEndsPostTheCommsEvent) {
    // LF is stored as CR, so "CAN\r\n" becomes two lines, "CAN\r" and "\r". The text with the NUL
    // is built with an explicit length of 4, since it would otherwise end after the A.
    const struct {
        int port;
        std::string sent;
        std::vector<std::string> lines;
        board::CTL_EVENT_SET_t event;
    } cases[] = {
        {0, "CAN\r\n", {"CAN\r", "\r"}, 64}, // LF is a second line end
        {1, "CAI50\n", {"CAI50\r"}, 128},
        {0, "A\tB\r", {"A\tB\r"}, 64},                 // TAB passes on USB
        {1, std::string("A\0B\r", 4), {"AB\r"}, 128},  // only NUL is dropped
        {0, "\xC3\xA9\xFF\r", {"\xC3\xA9\xFF\r"}, 64}, // bit 7 kept on input
        {1, "no line end", {}, 0},
    };
    usb.open(0);
    usb.open(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        comms_events = 0;
        ASSERT_TRUE(usb.send(c.port, c.sent));
        world.run_for(5 * sim::kMillisecond);
        // Compared as a whole, so the other port's bit must not be set; text without a line end
        // sets none.
        EXPECT_EQ(comms_events, c.event);
        EXPECT_EQ(lines(io(c.port)), c.lines);
        // Size less free space is the number of bytes waiting.
        EXPECT_EQ(io(1 - c.port).rx.size - io(1 - c.port).rx.free, 0) << "other port untouched";
        // Leave nothing behind for the next case.
        while (velk::stream_rx_getc(&io(c.port)) >= 0) {
        }
    }
}

TEST_F(CdcWorld, LongOutDataArrivesIn64BytePacketsInOrder) {
    usb.open(0);
    std::string sent;
    for (int i = 0; i < 150; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(usb.send(0, sent));
    world.run_for(5 * sim::kMillisecond);
    std::vector<std::uint16_t> lengths;
    for (const auto& p : usb.out_packets(0)) lengths.push_back(p.length);
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{64, 64, 22}));
    std::string got;
    // c is an int because a negative value marks the empty stream, which a char could not tell
    // from a data byte.
    for (int c; (c = velk::stream_rx_getc(&cdc1_io)) >= 0;) got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, sent);
}

// ------------------------------------------------------------------ output

TEST_F(CdcWorld, OutputHasBit7Cleared) {
    usb.open(0);
    run_with_flush(50 * sim::kMillisecond);
    usb.clear_received(0);
    // Clearing bit 7 turns C3 into 43, A9 into 29 and FF into 7F; Z stays. The text has no line
    // end and is sent all the same.
    velk::stream_tx_puts(&cdc1_io, "\xC3\xA9Z\xFF");
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_EQ(usb.received_text(0), "\x43\x29Z\x7F");
}

TEST_F(CdcWorld, OutputStartsOnEverySixthFrameInPacketsOfAtMost64) {
    usb.open(0);
    run_with_flush(50 * sim::kMillisecond);
    // A long idle spell: the port stops asking for frames ...
    const std::uint64_t sofs_before = usb.sof_interrupts();
    world.run_for(10 * sim::kSecond);
    // Ten seconds are 10000 frames, so a port that kept frame interrupts on would miss this bound
    // by far.
    EXPECT_LE(usb.sof_interrupts() - sofs_before, 1u) << "idle frames are not interrupts";

    // ... and output queued in the middle of a frame still waits for the next
    // frame whose number is a multiple of six.
    world.run_for(sim::kMillisecond / 2);
    const std::uint32_t queued_in = usb.frame();
    const std::size_t before = usb.in_packets(0).size();
    ASSERT_EQ(velk::stream_tx_puts(&cdc1_io, std::string(200, 'x').c_str()), 200);
    run_with_flush(50 * sim::kMillisecond);

    // Takes only the packets after the welcome, which was sent earlier in this test.
    const std::vector<UsbModel::InPacket> packets(usb.in_packets(0).begin() + before,
                                                  usb.in_packets(0).end());
    std::vector<std::uint16_t> lengths;
    for (const auto& p : packets) lengths.push_back(p.length);
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{64, 64, 64, 8}));
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets[0].from_sof);
    // Integer division finds the next multiple: text queued in frame 10063 gives (1677 + 1) * 6 =
    // 10068. Text queued during frame 10068 waits for 10074, because that frame has already begun.
    EXPECT_EQ(packets[0].frame, (queued_in / 6 + 1) * 6);
    for (const auto& p : usb.in_packets(0)) {
        if (p.from_sof) {
            EXPECT_EQ(p.frame % 6, 0u) << "a run started in frame " << p.frame;
        }
    }
}

TEST_F(CdcWorld, AHostThatDoesNotReadLosesNewOutputNeverOlderOutput) {
    usb.open(0);
    run_with_flush(50 * sim::kMillisecond);
    usb.clear_received(0);
    usb.set_reading(0, false);

    // Numbered lines until the port refuses more; the expected wire bytes are
    // each text with LF as CR LF, cut where its queueing stopped.
    std::string expected;
    int refused = 0;
    // A line is 25 bytes on the wire, so the rings are full after about 356 lines, well before
    // 1000.
    for (int i = 0; i < 1000 && refused < 20; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "Line %04d of the report\n", i);
        const int taken = velk::stream_tx_puts(&cdc1_io, text);
        std::string wire(text);
        wire.insert(wire.size() - 1, "\r");
        expected += wire.substr(0, static_cast<std::size_t>(taken));
        if (taken == 0) ++refused;
        world.run_for(10 * sim::kMillisecond);
        glue.flush_cdcs();
    }
    ASSERT_EQ(refused, 20) << "the port never filled";
    // The IN ring (8384 bytes, one kept free) and the stream ring hold it all.
    EXPECT_GE(expected.size(), 8383u + 500u);
    // The 512-byte stream ring is counted with 511 usable bytes. More than 8894 in all would mean
    // that bytes were reported as queued which the rings cannot hold.
    EXPECT_LE(expected.size(), 8383u + 511u);
    EXPECT_TRUE(usb.received(0).empty());

    usb.set_reading(0, true);
    // Up to 8894 bytes, or 139 packets of 64, have to get through in this time, with the flushes
    // refilling the IN ring.
    run_with_flush(200 * sim::kMillisecond);
    EXPECT_EQ(velk::stream_tx_used(&cdc1_io), 0);
    EXPECT_EQ(glue.in_ring_used(0), 0);
    const std::string got = usb.received_text(0);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.substr(0, 9), "Line 0000");

    // Once drained the port works as before.
    usb.clear_received(0);
    velk::stream_tx_puts(&cdc1_io, "again\n");
    run_with_flush(50 * sim::kMillisecond);
    EXPECT_EQ(usb.received_text(0), "again\r\n");
}

// --------------------------------------------- what a closed session leaves

TEST_F(CdcWorld, OutputAProgramDidNotCollectBeforeClosingIsNeverSent) {
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        usb.open(port);
        run_with_flush(50 * sim::kMillisecond);
        usb.clear_received(port);
        // The program stops reading: the IN ring fills, then the stream's ring.
        usb.set_reading(port, false);
        for (int i = 0; i < 400; ++i) {
            velk::stream_tx_puts(&io(port), "A line of the report nobody reads\n");
            world.run_for(sim::kMillisecond);
            glue.flush_cdcs();
        }
        ASSERT_GT(glue.in_ring_used(port), 8000);
        ASSERT_GT(velk::stream_tx_used(&io(port)), 0);

        usb.close(port);
        usb.set_reading(port, true);
        run_with_flush(200 * sim::kMillisecond);
        // Only the packet already on the endpoint, which the hardware finishes.
        EXPECT_LE(usb.received(port).size(), 64u);
        EXPECT_EQ(glue.in_ring_used(port), 0);
        EXPECT_EQ(velk::stream_tx_used(&io(port)), 0);

        usb.clear_received(port);
        usb.open(port);
        run_with_flush(50 * sim::kMillisecond);
        EXPECT_EQ(usb.received_text(port), kWelcomeOnWire);
    }
}

TEST_F(CdcWorld, InputFromBeforeTheHostLastRaisedRtsIsDroppedByItsReader) {
    // The reader (the task that takes the port's lines) asks the glue before
    // each line; the next program's bytes may already be behind the old ones.
    struct Case {
        const char* name;
        std::string old_input;
        bool reopened;
        std::vector<std::string> read;
    };
    std::string full_ring; // of whole lines, which a full ring keeps
    while (full_ring.size() < 600) full_ring += "CSS?\r";
    const std::vector<Case> cases = {
        {"a whole line", "XMODEL\r", true, {"CAN\r", "CSN\r"}},
        {"a line begun", "XMOD", true, {"CAN\r", "CSN\r"}},
        {"lines and a line begun", "LAMS\rCSS?\rXMO", true, {"CAN\r", "CSN\r"}},
        // Nothing fits behind a full ring until the reader has emptied it.
        {"a full ring", full_ring, true, {"CSN\r"}},
        {"the same session", "XMODEL\r", false, {"XMODEL\r", "CAN\r", "CSN\r"}},
    };
    for (int port : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on port " + std::to_string(port));
            usb.open(port);
            ASSERT_TRUE(usb.send(port, c.old_input));
            world.run_for(10 * sim::kMillisecond);
            if (c.reopened) {
                usb.close(port);
                usb.open(port);
            }
            usb.send(port, "CAN\r");
            world.run_for(10 * sim::kMillisecond);
            glue.drop_input_of_closed_session(&io(port));
            usb.send(port, "CSN\r");
            world.run_for(10 * sim::kMillisecond);
            EXPECT_EQ(lines(io(port)), c.read);
            glue.drop_input_of_closed_session(&io(port));
            EXPECT_EQ(io(port).rx.size, io(port).rx.free);
        }
    }
}

} // namespace
