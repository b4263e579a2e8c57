#include "periph/stm32f2/otg_device.hpp"

#include <algorithm>

namespace board::chip::stm32f2 {

namespace {

constexpr std::uint16_t kEp0Packet = 64;
constexpr std::uint8_t kSetupPackets = 3; // back-to-back SETUPs the core may take
constexpr std::uint32_t kTurnaround = 5;  // PHY clocks, for an AHB above 30 MHz
constexpr std::uint32_t kEndpointFlags = 0xFFu;
constexpr std::uint32_t kDeviceInterrupts = kOtgGintUsbrst | kOtgGintEnumdne | kOtgGintRxflvl |
                                            kOtgGintIepint | kOtgGintOepint | kOtgGintSof |
                                            kOtgGintUsbsusp | kOtgGintWkupint | kOtgGintSrqint;

// The core's reset and FIFO flushes end within a few PHY clocks. A core that
// never answers must not hold the image's start-up for ever: past this many
// polls the driver goes on, and the device simply never enumerates.
constexpr std::uint32_t kCorePolls = 200'000;

void wait_while(const Reg32& reg, std::uint32_t bits) {
    for (std::uint32_t i = 0; i < kCorePolls && (reg & bits) != 0; ++i) {
    }
}
void wait_until(const Reg32& reg, std::uint32_t bits) {
    for (std::uint32_t i = 0; i < kCorePolls && (reg & bits) == 0; ++i) {
    }
}
// A delay the compiler keeps: the loop has an effect it cannot see through.
void spin(std::uint32_t loops) {
    for (std::uint32_t i = 0; i < loops; ++i) asm volatile("" ::: "memory");
}
std::uint32_t one_packet(std::uint16_t length) { return (1u << kOtgTsizPktcntShift) | length; }

} // namespace

// ------------------------------------------------------------- start-up

void OtgDevice::core_init() {
    regs_.GAHBCFG = regs_.GAHBCFG & ~kOtgGahbcfgGint;
    regs_.GUSBCFG = regs_.GUSBCFG | kOtgGusbcfgPhysel;
    wait_until(regs_.GRSTCTL, kOtgGrstctlAhbidl);
    regs_.GRSTCTL = kOtgGrstctlCsrst;
    wait_while(regs_.GRSTCTL, kOtgGrstctlCsrst);
    regs_.GCCFG = kOtgGccfgPwrdwn | (setup_.vbus_sensing ? kOtgGccfgVbusbsen : 0u);
    regs_.GUSBCFG = (regs_.GUSBCFG & ~kOtgGusbcfgTrdtMask) | kOtgGusbcfgFdmod | kOtgGusbcfgPhysel |
                    (kTurnaround << kOtgGusbcfgTrdtShift);
    spin(setup_.settle_loops);
    regs_.PCGCCTL = 0;
    regs_.DCFG = kOtgDcfgDspdFull;

    regs_.GRXFSIZ = OtgFifoPlan::kRxWords;
    for (std::uint8_t ep = 0; ep < setup_.endpoints; ++ep) {
        const std::uint32_t fifo =
            (std::uint32_t{OtgFifoPlan::kTxWords} << 16) | OtgFifoPlan::tx_start(ep);
        if (ep == 0)
            regs_.DIEPTXF0 = fifo;
        else
            regs_.DIEPTXF[ep - 1] = fifo;
    }
    flush_fifos();

    for (std::uint8_t ep = 0; ep < setup_.endpoints; ++ep) {
        regs_.IN[ep].DIEPCTL = 0;
        regs_.IN[ep].DIEPTSIZ = 0;
        regs_.IN[ep].DIEPINT = kEndpointFlags;
        regs_.OUT[ep].DOEPCTL = 0;
        regs_.OUT[ep].DOEPTSIZ = 0;
        regs_.OUT[ep].DOEPINT = kEndpointFlags;
    }
    regs_.DIEPMSK = kOtgEpintXfrc;
    regs_.DOEPMSK = kOtgEpintXfrc | kOtgEpintStup;
    regs_.DAINTMSK = 0;
    regs_.GINTSTS = 0xFFFFFFFFu;
    regs_.GINTMSK = kDeviceInterrupts;
}

void OtgDevice::flush_fifos() {
    regs_.GRSTCTL = kOtgGrstctlTxfflsh | kOtgGrstctlTxfnumAll;
    wait_while(regs_.GRSTCTL, kOtgGrstctlTxfflsh);
    regs_.GRSTCTL = kOtgGrstctlRxfflsh;
    wait_while(regs_.GRSTCTL, kOtgGrstctlRxfflsh);
}

// Connects to the bus last, once the core can answer the reset.
void OtgDevice::do_start(UsbClass& cls, UsbDescriptors& descriptors) {
    requests_.start(cls, descriptors);
    core_init();
    regs_.DCTL = regs_.DCTL & ~kOtgDctlSdis;
    regs_.GAHBCFG = regs_.GAHBCFG | kOtgGahbcfgGint;
}

// ------------------------------------------------------------ interrupt

void OtgDevice::irq() {
    const std::uint32_t events = regs_.GINTSTS & regs_.GINTMSK;
    if ((events & kOtgGintUsbrst) != 0) {
        regs_.GINTSTS = kOtgGintUsbrst;
        bus_reset();
    }
    if ((events & kOtgGintEnumdne) != 0) {
        regs_.GINTSTS = kOtgGintEnumdne;
        enumeration_done();
    }
    if ((events & kOtgGintRxflvl) != 0) read_rx_fifo();
    if ((events & kOtgGintOepint) != 0) out_endpoint_events();
    if ((events & kOtgGintIepint) != 0) in_endpoint_events();
    if ((events & kOtgGintSof) != 0) {
        regs_.GINTSTS = kOtgGintSof;
        start_of_frame();
    }
    const std::uint32_t bus = events & (kOtgGintUsbsusp | kOtgGintWkupint | kOtgGintSrqint);
    if (bus != 0) regs_.GINTSTS = bus;
}

void OtgDevice::bus_reset() {
    requests_.bus_reset();
    flush_fifos();
    for (std::uint8_t ep = 0; ep < setup_.endpoints; ++ep) {
        regs_.IN[ep].DIEPINT = kEndpointFlags;
        regs_.OUT[ep].DOEPINT = kEndpointFlags;
        if (ep != 0) {
            regs_.IN[ep].DIEPCTL = kOtgEpctlSnak;
            regs_.OUT[ep].DOEPCTL = kOtgEpctlSnak;
        }
    }
    in_.fill({});
    out_.fill({});
    ep0_ = {};
    regs_.DAINTMSK = (1u << 0) | (1u << 16);
    regs_.DCFG = regs_.DCFG & ~kOtgDcfgDadMask;
    frame_ = 0;
    arm_setup();
}

// Full speed: the control endpoint's packet size field 00 is 64 bytes.
void OtgDevice::enumeration_done() {
    regs_.IN[0].DIEPCTL = regs_.IN[0].DIEPCTL & ~0x3u;
    regs_.DCTL = regs_.DCTL | kOtgDctlCginak;
}

void OtgDevice::start_of_frame() {
    ++frame_;
    UsbClass* cls = requests_.usb_class();
    if (sof_wanted_ && cls != nullptr && requests_.configured()) cls->sof(frame_);
}

// ------------------------------------------------------ receive FIFO

// One entry of the receive FIFO a call; the interrupt stays pending while
// more wait. Bytes beyond the room of the buffer armed are read and dropped.
void OtgDevice::read_rx_fifo() {
    regs_.GINTMSK = regs_.GINTMSK & ~kOtgGintRxflvl;
    const std::uint32_t status = regs_.GRXSTSP;
    const std::uint8_t ep = status & kOtgRxstsEpnumMask;
    const auto count =
        static_cast<std::uint16_t>((status >> kOtgRxstsBcntShift) & kOtgRxstsBcntMask);
    const std::uint32_t kind = (status >> kOtgRxstsPktstsShift) & 0xFu;
    if (kind == kOtgPktstsSetupData) {
        read_packet(setup_bytes_, sizeof setup_bytes_, count);
    } else if (kind == kOtgPktstsOutData && ep == 0) {
        const std::uint16_t room =
            ep0_.rx_buffer != nullptr ? ep0_.rx_length - ep0_.rx_received : 0;
        read_packet(ep0_.rx_buffer + ep0_.rx_received, room, count);
        ep0_.rx_received = static_cast<std::uint16_t>(ep0_.rx_received + std::min(room, count));
    } else if (kind == kOtgPktstsOutData && ep < kUsbEndpoints) {
        OutEp& o = out_[ep];
        const std::uint16_t room = o.buffer != nullptr ? o.length - o.received : 0;
        read_packet(o.buffer + o.received, room, count);
        o.received = static_cast<std::uint16_t>(o.received + std::min(room, count));
    } else {
        read_packet(nullptr, 0, count);
    }
    regs_.GINTMSK = regs_.GINTMSK | kOtgGintRxflvl;
}

// Every address of an endpoint's 4 KiB FIFO window reaches the same FIFO;
// successive words go to successive addresses of it.
void OtgDevice::read_packet(std::uint8_t* into, std::uint16_t room, std::uint16_t count) {
    for (std::uint16_t at = 0; at < count; at += 4) {
        const std::uint32_t word = regs_.FIFO[0][at / 4];
        for (std::uint16_t b = 0; b < 4 && at + b < count; ++b)
            if (at + b < room) into[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

void OtgDevice::write_packet(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) {
    OtgInEndpointRegs& e = regs_.IN[ep];
    e.DIEPTSIZ = one_packet(length);
    e.DIEPCTL = e.DIEPCTL | kOtgEpctlEpena | kOtgEpctlCnak;
    for (std::uint16_t at = 0; at < length; at += 4) {
        std::uint32_t word = 0;
        for (std::uint16_t b = 0; b < 4 && at + b < length; ++b)
            word |= std::uint32_t{data[at + b]} << (8 * b);
        regs_.FIFO[ep][at / 4] = word;
    }
}

// ----------------------------------------------------------- endpoints

void OtgDevice::out_endpoint_events() {
    const std::uint32_t pending = regs_.DAINT >> 16;
    for (std::uint8_t ep = 0; ep < setup_.endpoints; ++ep) {
        if ((pending & (1u << ep)) == 0) continue;
        const std::uint32_t flags = regs_.OUT[ep].DOEPINT & regs_.DOEPMSK;
        regs_.OUT[ep].DOEPINT = flags;
        if (ep == 0) {
            if ((flags & kOtgEpintStup) != 0)
                on_setup();
            else if ((flags & kOtgEpintXfrc) != 0)
                ep0_out_done();
            continue;
        }
        UsbClass* cls = requests_.usb_class();
        if ((flags & kOtgEpintXfrc) != 0 && out_[ep].open && cls != nullptr)
            cls->data_out(ep, out_[ep].received);
    }
}

void OtgDevice::in_endpoint_events() {
    const std::uint32_t pending = regs_.DAINT & 0xFFFFu;
    for (std::uint8_t ep = 0; ep < setup_.endpoints; ++ep) {
        if ((pending & (1u << ep)) == 0) continue;
        const std::uint32_t flags = regs_.IN[ep].DIEPINT & regs_.DIEPMSK;
        regs_.IN[ep].DIEPINT = flags;
        if ((flags & kOtgEpintXfrc) == 0) continue;
        if (ep == 0) {
            ep0_in_done();
            continue;
        }
        in_[ep].busy = false;
        UsbClass* cls = requests_.usb_class();
        if (in_[ep].open && cls != nullptr) cls->data_in(static_cast<std::uint8_t>(0x80 | ep));
    }
}

void OtgDevice::do_ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) {
    const std::uint8_t n = ep & 0x7F;
    if (n >= setup_.endpoints) {
        ++refused_;
        return;
    }
    const std::uint32_t ctl = max_packet |
                              (static_cast<std::uint32_t>(type) << kOtgEpctlEptypShift) |
                              kOtgEpctlUsbaep | kOtgEpctlSd0pid | kOtgEpctlSnak;
    if (usb_ep_in(ep)) {
        in_[n] = InEp{true, false, max_packet};
        regs_.IN[n].DIEPCTL = ctl | (std::uint32_t{n} << kOtgEpctlTxfnumShift);
        regs_.DAINTMSK = regs_.DAINTMSK | (1u << n);
    } else {
        out_[n] = OutEp{true, max_packet, nullptr, 0, 0};
        regs_.OUT[n].DOEPCTL = ctl;
        regs_.DAINTMSK = regs_.DAINTMSK | (1u << (16 + n));
    }
}

void OtgDevice::do_ep_close(std::uint8_t ep) {
    const std::uint8_t n = ep & 0x7F;
    if (n >= setup_.endpoints) return;
    if (usb_ep_in(ep)) {
        in_[n] = {};
        Reg32& ctl = regs_.IN[n].DIEPCTL;
        ctl = ((ctl & kOtgEpctlEpena) != 0 ? kOtgEpctlEpdis : 0u) | kOtgEpctlSnak;
        regs_.DAINTMSK = regs_.DAINTMSK & ~(1u << n);
    } else {
        out_[n] = {};
        Reg32& ctl = regs_.OUT[n].DOEPCTL;
        ctl = ((ctl & kOtgEpctlEpena) != 0 ? kOtgEpctlEpdis : 0u) | kOtgEpctlSnak;
        regs_.DAINTMSK = regs_.DAINTMSK & ~(1u << (16 + n));
    }
}

// One packet in flight an endpoint: a packet handed over while the last one
// is still going is refused.
void OtgDevice::do_ep_transmit(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) {
    const std::uint8_t n = ep & 0x7F;
    if (n == 0 || n >= setup_.endpoints) return;
    InEp& e = in_[n];
    if (!e.open || e.busy || length > e.max_packet) return;
    e.busy = true;
    write_packet(n, data, length);
}

// The core counts OUT transfers in whole packets.
void OtgDevice::do_ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) {
    const std::uint8_t n = ep & 0x7F;
    if (n == 0 || n >= setup_.endpoints || !out_[n].open) return;
    OutEp& o = out_[n];
    o.buffer = buffer;
    o.length = length;
    o.received = 0;
    regs_.OUT[n].DOEPTSIZ = one_packet(o.max_packet);
    regs_.OUT[n].DOEPCTL = regs_.OUT[n].DOEPCTL | kOtgEpctlEpena | kOtgEpctlCnak;
}

// --------------------------------------------------- control endpoint

void OtgDevice::arm_setup() {
    regs_.OUT[0].DOEPTSIZ =
        (std::uint32_t{kSetupPackets} << kOtgTsizStupcntShift) | one_packet(kSetupPackets * 8u);
}

void OtgDevice::arm_ep0_out(std::uint16_t length) {
    regs_.OUT[0].DOEPTSIZ =
        (std::uint32_t{kSetupPackets} << kOtgTsizStupcntShift) | one_packet(length);
    regs_.OUT[0].DOEPCTL = regs_.OUT[0].DOEPCTL | kOtgEpctlEpena | kOtgEpctlCnak;
}

// A request the firmware neither answered nor refused leaves the endpoint
// NAKing; the host gives up on it as on any silent device.
void OtgDevice::on_setup() {
    ep0_ = {};
    ep0_.request = usb_setup_from(setup_bytes_);
    answered_ = false;
    stalled_ = false;
    const bool in = (ep0_.request.bmRequestType & kUsbDirIn) != 0;
    requests_.setup(ep0_.request);
    if (stalled_ || answered_) return;
    if (!in && ep0_.request.wLength == 0)
        ep0_status_in();
    else
        arm_setup();
}

void OtgDevice::do_ctl_send_data(const std::uint8_t* data, std::uint16_t length) {
    const UsbSetup& r = ep0_.request;
    if ((r.bmRequestType & kUsbDirIn) == 0 || ep0_.stage != Ep0Stage::idle || answered_) return;
    answered_ = true;
    const std::uint16_t n = std::min(length, r.wLength);
    ep0_.in_data = data;
    ep0_.in_left = n;
    ep0_.in_zero_packet = n < r.wLength && n % kEp0Packet == 0;
    ep0_.stage = Ep0Stage::data_in;
    ep0_send_next();
}

void OtgDevice::ep0_send_next() {
    const std::uint16_t n = std::min(ep0_.in_left, kEp0Packet);
    write_packet(0, ep0_.in_data, n);
    ep0_.in_data += n;
    ep0_.in_left = static_cast<std::uint16_t>(ep0_.in_left - n);
}

void OtgDevice::ep0_in_done() {
    switch (ep0_.stage) {
    case Ep0Stage::data_in:
        if (ep0_.in_left != 0) {
            ep0_send_next();
        } else if (ep0_.in_zero_packet) {
            ep0_.in_zero_packet = false;
            write_packet(0, nullptr, 0);
        } else {
            ep0_.stage = Ep0Stage::status_out;
            arm_ep0_out(kEp0Packet);
        }
        break;
    case Ep0Stage::status_in:
        ep0_.stage = Ep0Stage::idle;
        arm_setup();
        break;
    default: break;
    }
}

void OtgDevice::do_ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) {
    const UsbSetup& r = ep0_.request;
    if ((r.bmRequestType & kUsbDirIn) != 0 || ep0_.stage != Ep0Stage::idle || answered_) return;
    answered_ = true;
    ep0_.rx_buffer = buffer;
    ep0_.rx_length = std::min({length, r.wLength, kEp0Packet});
    ep0_.rx_received = 0;
    ep0_.stage = Ep0Stage::data_out;
    arm_ep0_out(ep0_.rx_length);
}

void OtgDevice::ep0_out_done() {
    switch (ep0_.stage) {
    case Ep0Stage::data_out: {
        UsbClass* cls = requests_.usb_class();
        if (cls != nullptr && cls->ep0_rx_ready() == UsbResult::fail) {
            do_ctl_stall();
            break;
        }
        ep0_status_in();
        break;
    }
    case Ep0Stage::status_out:
        ep0_.stage = Ep0Stage::idle;
        arm_setup();
        break;
    default: break;
    }
}

void OtgDevice::ep0_status_in() {
    ep0_.stage = Ep0Stage::status_in;
    write_packet(0, nullptr, 0);
}

// The core clears the stall itself when the next SETUP arrives.
void OtgDevice::do_ctl_stall() {
    stalled_ = true;
    ep0_.stage = Ep0Stage::idle;
    regs_.IN[0].DIEPCTL = regs_.IN[0].DIEPCTL | kOtgEpctlStall;
    regs_.OUT[0].DOEPCTL = regs_.OUT[0].DOEPCTL | kOtgEpctlStall;
    arm_setup();
}

// The address takes effect at once; the core still answers the status stage
// on address 0.
void OtgDevice::set_address(std::uint8_t address) {
    regs_.DCFG =
        (regs_.DCFG & ~kOtgDcfgDadMask) | (static_cast<std::uint32_t>(address) << kOtgDcfgDadShift);
}

} // namespace board::chip::stm32f2
