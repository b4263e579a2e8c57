/*
 * Acts as the USB host for the firmware's class: it enumerates the device, runs control requests
 * and moves bulk packets and frame ticks on the simulated clock. Control requests finish inside
 * one call, with ctl_ carrying the state between control() and the hooks the class calls back.
 * Bulk packets and frames are clock events that end in deliver(), which queues a call, raises the
 * interrupt and lets dispatch() reach the class. A bus reset raises generation_, so events
 * scheduled before it are ignored. Bulk data flows only once enumeration has configured the
 * device.
 */
#include "board/host/usb_model.hpp"

#include <algorithm>

namespace board::host {

namespace {

// An event argument holds the kind in bits 0-7, the endpoint in bits 8-15 and the generation above
// them: generation 3, endpoint 2 gives 0x302 followed by the kind byte.
constexpr std::uint64_t kGenerationShift = 16;

// Gives 0 when either byte lies past the end, so a truncated descriptor reads as zero instead of
// running off the vector.
std::uint16_t le16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return at + 1 < d.size() ? static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)) : 0;
}

UsbSetup standard_in(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::uint16_t length) {
    return UsbSetup{kUsbDirIn | kUsbTypeStandard | kUsbRecipientDevice, request, value, index,
                    length};
}

UsbSetup standard_out(std::uint8_t request, std::uint16_t value) {
    return UsbSetup{kUsbTypeStandard | kUsbRecipientDevice, request, value, 0, 0};
}

} // namespace

// Full speed: 12 Mbit/s, with token, handshake, CRC and sync around the data.
sim::Nanos UsbModel::packet_time(std::size_t length) {
    // Sixteen bytes of overhead are added, then bits become nanoseconds: 64 bytes take 80 * 8 *
    // 1000 / 12 = 53333 ns, and an empty packet still takes 10666 ns.
    return static_cast<sim::Nanos>((length + 16) * 8 * 1000 / 12);
}

std::uint32_t UsbModel::frame() const {
    // Whole frames since the last bus reset, so numbering starts again from 0 each time
    // bus_reset() moves reset_time_.
    return static_cast<std::uint32_t>((clock_.now() - reset_time_) / kFrame);
}

// ------------------------------------------------------------------ events

void UsbModel::schedule(sim::Nanos when, EventKind kind, std::uint8_t ep) {
    clock_.schedule_at(when, *this,
                       (generation_ << kGenerationShift) | (std::uint64_t{ep} << 8) | kind);
}

void UsbModel::on_event(std::uint64_t arg) {
    const auto kind = static_cast<EventKind>(arg & 0xFF);
    const auto num = static_cast<std::uint8_t>((arg >> 8) & 0xFF);
    // The check must come before the handlers run: they clear event_scheduled or sof_scheduled_,
    // and a stale event doing so would let a second event be scheduled beside the current one.
    const bool current = (arg >> kGenerationShift) == generation_;
    switch (kind) {
    case ev_enumerate:
        if (current) enumerate();
        break;
    case ev_sof:
        if (current) on_sof();
        break;
    case ev_in:
        if (current) on_in(num);
        break;
    case ev_out:
        if (current) on_out(num);
        break;
    }
}

// -------------------------------------------------------------- interrupts

bool UsbModel::deliver(const Call& call) {
    if (cls() == nullptr || kernel_.halted()) return false;
    // dispatched_ moves only when irq_entry has taken a call, so comparing it before and after
    // tells whether the interrupt ran inside raise_irq.
    const std::uint64_t before = dispatched_;
    calls_.push_back(call);
    kernel_.raise_irq(&UsbModel::irq_entry, this);
    if (dispatched_ != before) return true;
    // Held back by masked interrupts: the caller cannot wait for it here.
    calls_.pop_back();
    return false;
}

void UsbModel::irq_entry(void* context) {
    auto* self = static_cast<UsbModel*>(context);
    // An interrupt that was held back can still run after deliver() has withdrawn its call; it
    // then finds the queue empty.
    if (self->calls_.empty()) return;
    const Call call = self->calls_.front();
    self->calls_.pop_front();
    ++self->dispatched_;
    self->dispatch(call);
}

void UsbModel::dispatch(const Call& call) {
    switch (call.kind) {
    case CallKind::setup: requests_.setup(call.setup); break;
    case CallKind::ep0_rx_ready:
        // The failure travels back through ctl_: control() reads the flag as soon as deliver()
        // returns and reports a stall.
        if (cls()->ep0_rx_ready() == UsbResult::fail) ctl_.stalled = true;
        break;
    case CallKind::data_in: cls()->data_in(call.ep); break;
    case CallKind::data_out: cls()->data_out(call.ep, call.length); break;
    case CallKind::sof:
        // While this is set, do_ep_transmit marks its packets as queued from the frame interrupt.
        dispatching_sof_ = true;
        cls()->sof(call.frame);
        dispatching_sof_ = false;
        break;
    // For deinit the length field carries the number of the configuration that ended, put there by
    // bus_reset().
    case CallKind::deinit: cls()->deinit(call.length & 0xFF); break;
    }
}

void UsbModel::send(const std::uint8_t* data, std::uint16_t length) {
    do_ctl_send_data(data, length);
}

// A stall cannot leak into the next request, because control() starts each one with a fresh
// ControlState.
void UsbModel::stall() { ctl_.stalled = true; }

// ------------------------------------------------------- the core's hooks

void UsbModel::do_start(UsbClass& cls, UsbDescriptors& descriptors) {
    // Start and attach may come in either order: this schedules enumeration if the cable is
    // already in, and attach() does so if a class is already present.
    requests_.start(cls, descriptors);
    // Called from the firmware's start-up task: enumeration waits for an event.
    if (attached_) schedule(clock_.now(), ev_enumerate, 0);
}

void UsbModel::do_ep_open(std::uint8_t ep, std::uint16_t max_packet, UsbEpType type) {
    Endpoint& e = usb_ep_in(ep) ? in_[ep & 0x7F] : out_[ep & 0x7F];
    // Unsent OUT bytes and the reading switch belong to the host's side, so they outlive a
    // reopening that returns the device's side to its defaults.
    const std::deque<std::uint8_t> waiting = std::move(e.waiting);
    const bool reading = e.reading;
    e = Endpoint{};
    e.open = true;
    e.max_packet = max_packet;
    e.type = type;
    e.waiting = waiting;
    e.reading = reading;
}

// Waiting host bytes stay queued. A packet event already in the clock finds busy or armed clear
// and does nothing.
void UsbModel::do_ep_close(std::uint8_t ep) {
    Endpoint& e = usb_ep_in(ep) ? in_[ep & 0x7F] : out_[ep & 0x7F];
    e.open = false;
    e.busy = false;
    e.armed = false;
    e.buffer = nullptr;
}

void UsbModel::do_ep_transmit(std::uint8_t ep, const std::uint8_t* data, std::uint16_t length) {
    const std::uint8_t num = ep & 0x7F;
    Endpoint& e = in_[num];
    // An endpoint holds one packet at a time: the class has to wait for data_in before it
    // transmits again, and splits longer data at max_packet itself.
    if (!e.open || e.busy || length > e.max_packet) {
        ++misuse_;
        return;
    }
    e.busy = true;
    // The bytes are copied, so the firmware may reuse its buffer at once. The frame noted next is
    // the one in which the packet was queued, not the one in which it arrives.
    e.packet.assign(data, data + length);
    e.frame = frame();
    e.from_sof = dispatching_sof_;
    schedule_in(num);
}

void UsbModel::do_ep_prepare_rx(std::uint8_t ep, std::uint8_t* buffer, std::uint16_t length) {
    const std::uint8_t num = ep & 0x7F;
    Endpoint& e = out_[num];
    if (!e.open) {
        ++misuse_;
        return;
    }
    // Only the pointer is kept and on_out() writes through it later, so the buffer must stay valid
    // until data_out. One arming takes one packet.
    e.buffer = buffer;
    e.armed_length = length;
    e.armed = true;
    pump_out(num);
}

void UsbModel::do_ctl_send_data(const std::uint8_t* data, std::uint16_t length) {
    if (!ctl_.active || (ctl_.request.bmRequestType & kUsbDirIn) == 0) {
        ++misuse_;
        return;
    }
    // The host gets no more than it asked for: a 67-byte configuration answered to a request for 9
    // is cut to 9.
    const std::uint16_t n = std::min(length, ctl_.request.wLength);
    ctl_.in.assign(data, data + n);
    // Lets control() tell an empty answer, which is acknowledged, from no answer at all.
    ctl_.answered = true;
}

void UsbModel::do_ctl_prepare_rx(std::uint8_t* buffer, std::uint16_t length) {
    if (!ctl_.active || (ctl_.request.bmRequestType & kUsbDirIn) != 0) {
        ++misuse_;
        return;
    }
    // Nothing is copied yet: control() fills this buffer after the setup call returns, then raises
    // ep0_rx_ready.
    ctl_.rx_buffer = buffer;
    ctl_.rx_length = length;
    ctl_.rx_armed = true;
}

void UsbModel::do_ctl_stall() {
    if (ctl_.active) ctl_.stalled = true;
}

void UsbModel::do_sof_enable(bool on) {
    // Switching off leaves a scheduled frame event in place; on_sof() drops it. Switching on again
    // before then adds no second one, as sof_scheduled_ is still set.
    sof_wanted_ = on;
    if (on) schedule_sof();
}

// ------------------------------------------------------------------ the bus

void UsbModel::attach() {
    if (attached_) return;
    attached_ = true;
    if (cls() != nullptr) schedule(clock_.now(), ev_enumerate, 0);
}

void UsbModel::detach() {
    if (!attached_) return;
    // The reset also makes a pending enumeration stale, so a device unplugged before its event
    // fires is not enumerated.
    bus_reset();
    attached_ = false;
}

void UsbModel::reset() {
    if (attached_ && cls() != nullptr) schedule(clock_.now(), ev_enumerate, 0);
}

void UsbModel::bus_reset() {
    // The class hears of it from the core's interrupt, as every other call.
    if (const std::uint8_t ended = requests_.end_configuration(); ended != 0)
        deliver(Call{CallKind::deinit, 0, ended, 0, {}});
    address_ = 0;
    // Everything scheduled so far becomes stale. This is also why two enumerations asked for at
    // the same moment run once: the first one's reset cancels the second.
    ++generation_;
    reset_time_ = clock_.now();
    sof_wanted_ = false;
    sof_scheduled_ = false;
    for (auto* side : {in_, out_})
        for (std::size_t i = 0; i < kUsbEndpoints; ++i) {
            // Whether the host reads an endpoint is a setting of the host program, so it survives
            // the reset; packets and waiting bytes do not.
            const bool reading = side[i].reading;
            side[i] = Endpoint{};
            side[i].reading = reading;
        }
}

// Runs all its requests within one clock event. Failing a required step returns early and leaves
// the device unconfigured, so send() refuses data.
void UsbModel::enumerate() {
    bus_reset();
    // The host learns the control packet size from the first eight bytes.
    ControlResult r = get_descriptor(kUsbDescDevice, 0, 64);
    if (!r.ok() || r.data.size() < 8) return;
    if (!control(standard_out(kUsbSetAddress, 1)).ok()) return;
    r = get_descriptor(kUsbDescDevice, 0, 18);
    if (!r.ok()) return;
    device_desc_ = r.data;
    r = get_descriptor(kUsbDescConfiguration, 0, 9);
    if (!r.ok()) return;
    // The nine-byte header gives the total length at offset 2, and the second read fetches the
    // whole set: bytes 43 00 there ask for 67.
    r = get_descriptor(kUsbDescConfiguration, 0, le16(r.data, 2));
    if (!r.ok()) return;
    config_desc_ = r.data;
    r = get_descriptor(kUsbDescDeviceQualifier, 0, 10);
    // A full-speed-only device may stall this request, so a refusal leaves an empty record and
    // enumeration goes on.
    qualifier_desc_ = r.ok() ? r.data : std::vector<std::uint8_t>{};

    strings_.clear();
    r = get_descriptor(kUsbDescString, 0, 255);
    if (r.ok()) {
        strings_[0] = r.data;
        // String 0 lists the language codes after its two-byte header; the first is used for the
        // other strings, so 09 04 gives 0x0409.
        const std::uint16_t language = le16(r.data, 2);
        // Every string the descriptors refer to.
        std::vector<std::uint8_t> wanted;
        // Offsets of the manufacturer, product and serial number string indexes in the device
        // descriptor.
        for (std::size_t at : {14u, 15u, 16u})
            if (at < device_desc_.size()) wanted.push_back(device_desc_[at]);
        // Steps from descriptor to descriptor by the length in its first byte. A zero length ends
        // the walk, which would otherwise stay in place for good.
        for (std::size_t at = 0; at + 1 < config_desc_.size() && config_desc_[at] != 0;
             at += config_desc_[at]) {
            const std::uint8_t type = config_desc_[at + 1];
            // Where each descriptor type keeps its string index; 0 marks a type whose strings are
            // not collected.
            const std::size_t field = type == kUsbDescConfiguration          ? 6
                                      : type == kUsbDescInterface            ? 8
                                      : type == kUsbDescInterfaceAssociation ? 7
                                                                             : 0;
            if (field != 0 && at + field < config_desc_.size())
                wanted.push_back(config_desc_[at + field]);
        }
        for (std::uint8_t i : wanted) {
            // Index 0 means the descriptor names no string, and one shared by several descriptors
            // is fetched once.
            if (i == 0 || strings_.count(i) != 0) continue;
            ControlResult s = get_descriptor(kUsbDescString, i, 255, language);
            if (s.ok()) strings_[i] = s.data;
        }
    }
    // Byte 5 of the configuration descriptor is the value that selects it; 1 stands in when the
    // descriptor is too short.
    const std::uint8_t value = config_desc_.size() > 5 ? config_desc_[5] : 1;
    control(standard_out(kUsbSetConfiguration, value));
}

// Carries a whole request through before returning, with no bus time charged. If the setup call
// cannot be delivered, the result keeps its default status.
UsbModel::ControlResult UsbModel::control(const UsbSetup& setup,
                                          const std::vector<std::uint8_t>& out) {
    ControlResult result;
    if (!attached_ || cls() == nullptr) return result;
    ctl_ = ControlState{};
    ctl_.active = true;
    ctl_.request = setup;
    const bool in = (setup.bmRequestType & kUsbDirIn) != 0;
    if (!deliver(Call{CallKind::setup, 0, 0, 0, setup})) {
        ctl_.active = false;
        return result;
    }
    // Tested first, so a stall wins even if the class had also supplied an answer.
    if (ctl_.stalled) {
        result.status = ControlStatus::stall;
    } else if (in) {
        result.data = ctl_.in;
        result.status =
            ctl_.answered || setup.wLength == 0 ? ControlStatus::ack : ControlStatus::no_answer;
    } else if (setup.wLength != 0) {
        if (ctl_.rx_armed) {
            // Bounded by what the host has, what it announced and what the class made room for: 7
            // bytes sent into a 64-byte buffer copy 7.
            const std::size_t n = std::min<std::size_t>(
                {out.size(), std::size_t{setup.wLength}, std::size_t{ctl_.rx_length}});
            std::copy_n(out.begin(), n, ctl_.rx_buffer);
            const bool taken = deliver(Call{CallKind::ep0_rx_ready, 0, 0, 0, setup});
            result.status = !taken         ? ControlStatus::no_answer
                            : ctl_.stalled ? ControlStatus::stall
                                           : ControlStatus::ack;
        }
    } else {
        result.status = ControlStatus::ack;
    }
    // From here a late answer from the class counts as misuse instead of changing a finished
    // request.
    ctl_.active = false;
    return result;
}

UsbModel::ControlResult UsbModel::get_descriptor(std::uint8_t type, std::uint8_t index,
                                                 std::uint16_t length, std::uint16_t language) {
    // The type goes in the high byte and the index in the low one: string descriptor (type 3)
    // number 2 is 0x0302.
    return control(standard_in(kUsbGetDescriptor, static_cast<std::uint16_t>(type << 8 | index),
                               language, length));
}

std::string UsbModel::string_text(std::uint8_t index) const {
    const auto it = strings_.find(index);
    if (it == strings_.end()) return {};
    std::string text;
    const std::vector<std::uint8_t>& d = it->second;
    // Skips the two-byte header and keeps the low byte of each UTF-16 unit: 50 00 31 00 becomes
    // "P1".
    for (std::size_t i = 2; i + 1 < d.size(); i += 2) text.push_back(static_cast<char>(d[i]));
    return text;
}

// ----------------------------------------------------------- start of frame

void UsbModel::schedule_sof() {
    if (!configured() || !sof_wanted_ || sof_scheduled_) return;
    sof_scheduled_ = true;
    // Frames are counted from the reset, not from now, so ticks do not drift: asked for midway
    // through frame 2, the event lands at the start of frame 3.
    schedule(reset_time_ + (frame() + 1) * kFrame, ev_sof, 0);
}

void UsbModel::on_sof() {
    // Cleared before anything else so the next frame can be scheduled, whether by the class inside
    // sof() or by the call below; whichever comes second finds it set.
    sof_scheduled_ = false;
    if (!configured() || !sof_wanted_) return; // masked: the frame passes unseen
    ++sof_interrupts_;
    deliver(Call{CallKind::sof, 0, 0, frame(), {}});
    schedule_sof();
}

// -------------------------------------------------------------- bulk data

int UsbModel::port_of_in(std::uint8_t ep) const {
    for (int p = 0; p < kPorts; ++p)
        if (kCdcPorts[p].ep_in == ep) return p;
    // The endpoint belongs to no port's data stream; on_in() then completes the packet without
    // recording it.
    return -1;
}

int UsbModel::port_of_out(std::uint8_t ep) const {
    for (int p = 0; p < kPorts; ++p)
        if (kCdcPorts[p].ep_out == ep) return p;
    return -1;
}

void UsbModel::schedule_in(std::uint8_t num) {
    Endpoint& e = in_[num];
    // Both a new packet and a host that resumes reading lead here, and event_scheduled keeps them
    // from sending the same packet twice.
    if (!e.busy || !e.reading || e.event_scheduled) return;
    e.event_scheduled = true;
    schedule(clock_.now() + packet_time(e.packet.size()), ev_in, num);
}

void UsbModel::on_in(std::uint8_t num) {
    Endpoint& e = in_[num];
    e.event_scheduled = false;
    // If the host stopped reading while the packet was under way, it stays held with busy set
    // until set_reading() schedules it again.
    if (!e.busy || !e.reading) return;
    const auto ep = static_cast<std::uint8_t>(0x80 | num);
    const int port = port_of_in(ep);
    const sim::Nanos now = clock_.now();
    if (port >= 0) {
        Port& p = ports_[port];
        if (recording_) {
            for (std::uint8_t b : e.packet) p.received.push_back({b, now});
            p.in_packets.push_back(
                {now, e.frame, static_cast<std::uint16_t>(e.packet.size()), e.from_sof});
        }
        if (sink_) sink_(port, e.packet.data(), e.packet.size(), now);
    }
    // Cleared before the call so the class can queue its next packet from inside data_in. The
    // bytes were handed over above because that packet replaces them.
    e.busy = false;
    deliver(Call{CallKind::data_in, ep, 0, 0, {}});
}

void UsbModel::pump_out(std::uint8_t num) {
    Endpoint& e = out_[num];
    if (!configured() || !e.armed || e.waiting.empty() || e.event_scheduled) return;
    e.event_scheduled = true;
    // This count only sets the travel time. on_out() counts again, so bytes queued in the meantime
    // can go along.
    const std::size_t n = std::min<std::size_t>({e.waiting.size(), e.max_packet, e.armed_length});
    schedule(clock_.now() + packet_time(n), ev_out, num);
}

void UsbModel::on_out(std::uint8_t num) {
    Endpoint& e = out_[num];
    e.event_scheduled = false;
    if (!e.armed || e.waiting.empty()) return;
    const std::size_t n = std::min<std::size_t>({e.waiting.size(), e.max_packet, e.armed_length});
    std::copy_n(e.waiting.begin(), n, e.buffer);
    e.waiting.erase(e.waiting.begin(), e.waiting.begin() + static_cast<std::ptrdiff_t>(n));
    // Disarmed before the call, so an arming made inside data_out stands. With 100 bytes waiting
    // and 64-byte limits, 64 go now and 36 after the next arming.
    e.armed = false;
    e.rx_count = static_cast<std::uint16_t>(n);
    const int port = port_of_out(num);
    if (port >= 0 && recording_) ports_[port].out_packets.push_back({clock_.now(), e.rx_count});
    deliver(Call{CallKind::data_out, num, e.rx_count, 0, {}});
    pump_out(num);
}

// ------------------------------------------------------------------- ports

UsbModel::ControlResult UsbModel::set_control_line_state(int port, bool dtr, bool rts) {
    const auto value = static_cast<std::uint16_t>((dtr ? 1 : 0) | (rts ? 2 : 0));
    return control(UsbSetup{kUsbTypeClass | kUsbRecipientInterface, kSetControlLineState, value,
                            kCdcPorts[index(port)].interface, 0});
}

UsbModel::ControlResult UsbModel::close(int port) {
    // Bytes not yet moved are dropped. A packet event already scheduled finds nothing waiting and
    // leaves the endpoint armed.
    out_[kCdcPorts[index(port)].ep_out & 0x7F].waiting.clear();
    return set_control_line_state(port, false, false);
}

UsbModel::ControlResult UsbModel::set_line_coding(int port,
                                                  const std::array<std::uint8_t, 7>& coding) {
    return control(UsbSetup{kUsbTypeClass | kUsbRecipientInterface, kSetLineCoding, 0,
                            kCdcPorts[index(port)].interface, 7},
                   std::vector<std::uint8_t>(coding.begin(), coding.end()));
}

UsbModel::ControlResult UsbModel::get_line_coding(int port) {
    return control(UsbSetup{kUsbDirIn | kUsbTypeClass | kUsbRecipientInterface, kGetLineCoding, 0,
                            kCdcPorts[index(port)].interface, 7});
}

// True means the bytes were queued, not that the firmware has them: they wait until the class arms
// the endpoint.
bool UsbModel::send(int port, std::string_view bytes) {
    if (!configured()) return false;
    const std::uint8_t num = kCdcPorts[index(port)].ep_out & 0x7F;
    Endpoint& e = out_[num];
    e.waiting.insert(e.waiting.end(), bytes.begin(), bytes.end());
    pump_out(num);
    return true;
}

std::size_t UsbModel::out_waiting(int port) const {
    // A packet under way still counts, since its bytes leave the queue in on_out().
    return out_[kCdcPorts[index(port)].ep_out & 0x7F].waiting.size();
}

void UsbModel::set_reading(int port, bool reading) {
    const std::uint8_t num = kCdcPorts[index(port)].ep_in & 0x7F;
    in_[num].reading = reading;
    // Releases a packet held while the host was not reading; it arrives one packet time from now.
    if (reading) schedule_in(num);
}

std::size_t UsbModel::records() const {
    std::size_t n = 0;
    // Bytes and packets are summed alike: a recorded 64-byte IN packet adds 65, an OUT packet of
    // any size adds 1.
    for (const Port& p : ports_)
        n += p.received.size() + p.in_packets.size() + p.out_packets.size();
    return n;
}

std::string UsbModel::received_text(int port) const {
    std::string text;
    // Holds just the bytes that arrived while recording was on.
    for (const Received& r : ports_[index(port)].received)
        text.push_back(static_cast<char>(r.byte));
    return text;
}

} // namespace board::host
