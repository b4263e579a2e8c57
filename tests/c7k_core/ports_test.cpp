// The port layer: multicast targets and order, what the receive paths keep,
// the interrupt receive rings, the transmit rings and the DMA hand-over.
#include <cstring>

#include "board/host/usart_model.hpp"
#include "core_fixture.hpp"

namespace c7k_core_test {
namespace {

using namespace controller7k; // port bits

class Ports : public CoreMachine {
  protected:
    // What each of the eight ports has sent since the last look, by port bit.
    std::string sent_on(std::uint16_t bit) {
        switch (bit) {
        case kChanA: return serial_text(C7kSerial::chan_a);
        case kChanB: return serial_text(C7kSerial::chan_b);
        case kChanC: return serial_text(C7kSerial::chan_c);
        case kChanD: return serial_text(C7kSerial::chan_d);
        case kV24: return serial_text(C7kSerial::v24);
        case kPod: return serial_text(C7kSerial::pod);
        case kCdcA: return usb_text(kUsbA);
        default: return usb_text(kUsbB);
        }
    }
};

TEST_F(Ports, MulticastReachesExplicitPortsAndLiveCandidates) {
    struct Case {
        std::uint16_t explicit_ports, candidates, live, expected;
    };
    const Case cases[] = {
        {0, kHostPorts, 0x002F, kPod}, // the initial live set holds only the pod among host ports
        {0, 0xFF, 0x002F, 0x2F},
        {kV24, kHostPorts, 0x002F, kV24 | kPod},
        {kCdcB, 0, 0x00FF, kCdcB},
        {0, kHostPorts, 0x00F0, kHostPorts},
        {kChanC | kCdcA, kChanA | kV24, 0x0011, kChanC | kCdcA | kChanA | kV24},
        {0, kHostPorts, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "explicit " << k.explicit_ports << " candidates "
                                          << k.candidates << " live " << k.live);
        c().ports.live_reporting = k.live;
        EXPECT_EQ(c().ports.multicast_puts(k.explicit_ports, k.candidates, "MC\n"), k.expected);
        settle();
        for (std::uint16_t bit = 1; bit <= 128; bit <<= 1)
            EXPECT_EQ(sent_on(bit), (k.expected & bit) ? "MC\r\n" : "") << "port bit " << bit;
    }
}

TEST_F(Ports, MulticastSkipsAClosedUsbPort) {
    m.usb().close(kUsbB);
    settle();
    forget();
    EXPECT_EQ(c().ports.multicast_puts(kCdcA | kCdcB, 0, "MC\n"), kCdcA);
    settle();
    EXPECT_EQ(usb_text(kUsbA), "MC\r\n");
    EXPECT_EQ(usb_text(kUsbB), "");
}

TEST_F(Ports, MulticastQueuesInPortBitOrder) {
    // The monitor on CDC B sees each queueing as it happens.
    diag_on_cdc_b();
    usb_type(kUsbB, "SHOW:A SHOW:V SHOW:P SHOW:U\r");
    ASSERT_EQ(usb_text(kUsbB), "");
    c().ports.multicast_puts(kCdcA | kPod | kV24 | kChanA, 0, "ORDER\n");
    settle();
    EXPECT_EQ(split_lf(usb_text(kUsbB)), (Lines{"--> Chan A ORDER\r", "--> V24    ORDER\r",
                                                "--> Pod    ORDER\r", "--> CDC A  ORDER\r"}));
}

TEST_F(Ports, TabReachesTheParserOnlyFromUsb) {
    // A label keeps every byte the parser saw.
    usb_type(kUsbA, "XLABEL:A0=\tAB\r");
    serial_type(C7kSerial::v24, "XLABEL:A1=\tCD\r");
    const auto label = [&](int r) {
        const char* l = c().nv.Usr_Data.led[r].label;
        return std::string(l, strnlen(l, 5));
    };
    EXPECT_EQ(label(0), "\tAB");
    EXPECT_EQ(label(1), "CD");
    EXPECT_EQ(usb_text(kUsbA), "LAMBDA:A0=\tAB\r\n");
    EXPECT_EQ(serial_text(C7kSerial::v24), "LAMBDA:A1=CD\r\n");
}

TEST_F(Ports, TransmitRingsHoldOneByteLessThanTheirSize) {
    struct Case {
        C7kSerial port;
        int ring;
    };
    const Case cases[] = {{C7kSerial::v24, 1024},
                          {C7kSerial::pod, 512},
                          {C7kSerial::chan_a, 512},
                          {C7kSerial::chan_b, 512}};
    const std::string text(1500, 'x');
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.port));
        Port p = &c().ports.usart_io[static_cast<int>(k.port)];
        EXPECT_EQ(velk::stream_tx_puts(p, text.c_str()), k.ring - 1);
        settle(500 * kMillisecond);
        EXPECT_EQ(serial_text(k.port), std::string(static_cast<std::size_t>(k.ring - 1), 'x'));
    }
}

TEST_F(Ports, TextQueuedWhileTheDmaIsBusyIsSentByALaterKick) {
    Port v24 = &c().ports.v24_io;
    std::string expected;
    for (int n = 0; n < 30; ++n) {
        const std::string line = "LINE" + std::to_string(n) + "\n";
        ASSERT_GT(velk::stream_tx_puts(v24, line.c_str()), 0);
        expected += "LINE" + std::to_string(n) + "\r\n";
    }
    // The first line went to the DMA; the rest wait in the ring.
    EXPECT_TRUE(c().hw.usart[1]->dma_tx_enabled());
    EXPECT_LT(v24->tx.free, v24->tx.size);
    settle(300 * kMillisecond);
    EXPECT_EQ(serial_text(C7kSerial::v24), expected);
    EXPECT_EQ(v24->tx.free, v24->tx.size);
}

// An interrupt of a USART whose data register holds no new byte (another
// cause) must not store the register's old byte again.
TEST_F(Ports, AUsartInterruptWithoutANewByteStoresNothing) {
    for (C7kSerial port : kAllSerial) {
        const int n = static_cast<int>(port);
        SCOPED_TRACE(n);
        const bool host = port == C7kSerial::v24;
        serial_type(port, host ? "CAN" : "Z");
        const auto stored = c().ports.rx_ring[n].stored();
        for (int i = 0; i < 3; ++i)
            m.kernel().raise_irq(&controller7k::Ports::USART_IRQHandler,
                                 &c().ports.usart_device_data[n]);
        settle();
        EXPECT_EQ(c().ports.rx_ring[n].stored(), stored);
        if (host) {
            serial_type(port, "\r");
            EXPECT_EQ(serial_text(port), "CA020N\r\n");
            serial_type(port, "CAF\r");
        }
        forget();
    }
}

// More than 31 bytes before the lower half runs: the ring keeps the 31 that
// came first and loses the newer ones; nothing overruns.
TEST_F(Ports, AFullUsartRingKeepsTheOldestBytesAndDropsTheNewest) {
    auto& v24 = static_cast<board::host::UsartModel&>(*c().hw.usart[1]);
    // Seven whole lines (28 bytes), three bytes of an eighth, then its line
    // end and one more line that find the ring full.
    const std::string burst = "CAN\rCBN\rCCN\rCDN\rCAF\rCBF\rCCF\rCDF\rCAN\r";
    for (char ch : burst) v24.on_byte(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(c().ports.rx_ring[1].used(), 31u);
    settle(300 * kMillisecond);
    EXPECT_EQ(split_lf(serial_text(C7kSerial::v24)),
              (Lines{"CA020N\r", "CB020N\r", "CC020N\r", "CD020N\r", "CA020F\r", "CB020F\r",
                     "CC020F\r"}));
    EXPECT_FALSE(c().chans.is_on(0)) << "the last line was lost";
    EXPECT_TRUE(c().chans.is_on(3)) << "its line end was lost";
    EXPECT_EQ(v24.overruns(), 0u);
    // The ring takes bytes again once it has been emptied: the kept "CDF" ends.
    serial_type(C7kSerial::v24, "\r");
    EXPECT_EQ(serial_text(C7kSerial::v24), "CD020F\r\n");
    EXPECT_FALSE(c().chans.is_on(3));
}

// A task that kicks V24 while another is between handing a chunk over and
// starting its DMA (a timer interrupt waking the Ticker there, on a chip)
// must neither count that chunk as sent nor let new text overwrite it.
TEST_F(Ports, AKickThatPreemptsTheHandOverLosesNothing) {
    Port v24 = &c().ports.v24_io;
    board::HostCtl& kernel = m.kernel();
    board::CTL_EVENT_SET_t wake = 0;
    int accepted = 0;
    int releases = 0;
    board::CTL_TASK_t* low = nullptr;
    TestTasks tasks(m); // last: it stops the machine before the rest goes
    tasks.spawn(100, "test high", [&] {
        kernel.ctl_events_wait(board::CTL_EVENT_WAIT_ANY_EVENTS_WITH_AUTO_CLEAR, &wake, 1,
                               board::CTL_TIMEOUT_NONE, 0);
        // As much as the ring takes: it must not take the chunk in flight.
        accepted = velk::stream_tx_puts(v24, std::string(1100, 'x').c_str());
    });
    settle(10 * kMillisecond);
    // The low task's second release of V24's transmit mutex is the one inside
    // its kick (the first ends the queueing): the high task is woken there.
    tasks.on_release([&](board::CTL_MUTEX_t* mutex) {
        if (mutex != &v24->tx.mutex || low == nullptr || kernel.current() != low) return;
        if (++releases == 2) kernel.ctl_events_set_clear(&wake, 1, 0);
    });
    low = &tasks.spawn(1, "test low", [&] { velk::stream_tx_puts(v24, "HELLO\n"); });
    settle(500 * kMillisecond);
    ASSERT_GE(releases, 2) << "the low task queued and kicked";
    // A 1024-byte ring holds 1023 bytes; 7 of them are "HELLO" CR LF in flight.
    EXPECT_EQ(accepted, 1024 - 1 - 7);
    const std::string sent = serial_text(C7kSerial::v24);
    EXPECT_EQ(sent.substr(0, 8), "HELLO\r\nx");
    EXPECT_TRUE(sent == "HELLO\r\n" + std::string(static_cast<std::size_t>(accepted), 'x'))
        << sent.size() << " bytes, beginning " << sent.substr(0, 8);
}

} // namespace
} // namespace c7k_core_test
