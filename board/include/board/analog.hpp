// The converters of a mixed-signal chip as an image reaches them: 12-bit
// DACs, sigma-delta converters that deliver their results by circular DMA,
// and a 12-bit ADC converting one input continuously with an end-of-
// conversion interrupt. Each is a seam like the ones in periph.hpp: a plain
// public function checks its arguments and calls the hook the backend (a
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

// A 12-bit ADC converting one channel continuously; every end of conversion
// raises the attached interrupt, whose handler reads the data register.
//
// Repeated results. A chip interrupts at every conversion, about every 6 us,
// although a result equal to the one before changes nothing for a handler
// that only maps it onto an output. A backend may therefore leave out the
// interrupts of conversions whose result equals the last one delivered. Work
// that would make the handler act differently on the same result (switching
// its mode on, rebuilding what it maps through, overwriting its output from
// elsewhere) calls `kick`, after which the next conversion is delivered in
// any case. On a chip `kick` does nothing, and firmware written to this
// contract behaves the same on every backend.
class ContinuousAdc {
  public:
    void start_continuous(std::uint8_t channel, IrqHandler h, void* context) {
        if (h != nullptr) do_start_continuous(channel, h, context);
    }
    // The data register; reading it clears the end-of-conversion flag.
    std::uint16_t read_data() { return do_read_data(); }
    void kick() { do_kick(); }

  protected:
    ~ContinuousAdc() = default;
    virtual void do_start_continuous(std::uint8_t channel, IrqHandler h, void* context) = 0;
    virtual std::uint16_t do_read_data() = 0;
    virtual void do_kick() {}
};

} // namespace board
