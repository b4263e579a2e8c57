// A stand-in instrument for qvsim until the controller image is wired in, and
// for the bridge tests: an echo device behind the eight host ports.
//
// Each port answers every line (ended by CR or LF) with "<port> echo: <line>"
// and CR LF. The USART ports carry bytes both ways at 57600 baud, 8N2, and
// drop the device's output while no host has them open. The USB ports move
// bytes at full-speed packet rate, send "stand-in <port> ready" and CR LF
// when a host opens them (raising DTR), and drop output while closed. A power
// cycle takes the USB device off the bus and brings it back 200 ms later. A
// 1 ms tick runs throughout, as the controller's kernel tick does, so that
// pacing is exercised with a never-empty event queue.
//
// Control: `inject` {"port": NAME, "text": TEXT} makes the device send TEXT
// on that port unprompted; `outputs` reports the counters; `syslog` lists
// the opens, closes and power cycles it has seen.
#pragma once
#include <memory>

#include "control/instrument.hpp"

namespace sim {

std::unique_ptr<Instrument> make_standin_instrument(const InstrumentContext& context);

} // namespace sim
