// The converters of a mixed-signal chip as an image reaches them: 12-bit
// DACs, sigma-delta converters that deliver their results by circular DMA,
// and a 12-bit ADC converting one input continuously with an end-of-
// conversion interrupt. Each is a seam like the ones in periph.hpp: a plain
// public function checks its arguments and calls the hook the platform (a
// model in the world, or a chip driver) implements.
#pragma once
#include <cstddef>
#include <cstdint>

#include "board/periph.hpp"

namespace board {

// One DAC channel, 12 bits right-aligned, written by software (no trigger,
// no wave generation).
class Dac {
  public:
    void enable() { do_enable(); }
    void write(std::uint16_t code) { do_write(static_cast<std::uint16_t>(code & 0x0FFF)); }

  protected:
    ~Dac() = default;
    virtual void do_enable() = 0;
    virtual void do_write(std::uint16_t code) = 0;
};

// A sigma-delta converter in differential mode. Its injected group converts
// once per software start, its regular channel continuously; each delivers
// signed 16-bit results by circular DMA into a buffer the image owns.
class Sdadc {
  public:
    // Enters and leaves initialisation mode around the channel set-up and
    // calibrates; returns once the calibration has ended.
    void init_and_calibrate() { do_init_and_calibrate(); }
    // The injected group: `count` channels from `first_channel` on, their
    // results in channel order into `buffer`.
    void set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel, std::size_t count) {
        if (buffer != nullptr && count != 0) do_set_injected_dma(buffer, first_channel, count);
    }
    void start_injected() { do_start_injected(); }
    // The regular channel in continuous fast mode, its result into `result`.
    void start_regular_continuous(std::int16_t* result, std::uint8_t channel) {
        if (result != nullptr) do_start_regular_continuous(result, channel);
    }

  protected:
    ~Sdadc() = default;
    virtual void do_init_and_calibrate() = 0;
    virtual void do_set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel,
                                     std::size_t count) = 0;
    virtual void do_start_injected() = 0;
    virtual void do_start_regular_continuous(std::int16_t* result, std::uint8_t channel) = 0;
};

// A 12-bit ADC converting one channel continuously; an end of conversion
// raises the attached interrupt, whose handler reads the data register.
//
// A chip interrupts at every conversion, about every 6 us. The host model
// raises the interrupt only for a conversion whose result differs from the
// last one it delivered: a handler that maps the result onto an output does
// nothing new on a repeated result, as long as whoever changes the mapping or
// the output from elsewhere applies the present result itself (reading the
// data register, as the handler would at the next conversion). Firmware
// written that way behaves the same on both, and the host spends nothing on
// a steady input.
class ContinuousAdc {
  public:
    void start_continuous(std::uint8_t channel, IrqHandler h, void* context) {
        if (h != nullptr) do_start_continuous(channel, h, context);
    }
    // The data register; reading it clears the end-of-conversion flag.
    std::uint16_t read_data() { return do_read_data(); }

  protected:
    ~ContinuousAdc() = default;
    virtual void do_start_continuous(std::uint8_t channel, IrqHandler h, void* context) = 0;
    virtual std::uint16_t do_read_data() = 0;
};

} // namespace board
