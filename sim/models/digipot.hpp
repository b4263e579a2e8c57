// The module's digital potentiometer chip on its SPI bus: 16-bit command
// words, the command byte first. 0x11 writes wiper 0 with the data byte; the
// chip acts on a word when its chip select rises after the word's sixteenth
// bit, and ignores other commands. Its wiper sits at mid-scale after
// power-up. DigipotOnByteBus is the same chip on a byte-wide SPI bus.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "board/host/spi_model.hpp"
#include "board/host/spi_word_model.hpp"

namespace sim {

class Digipot final : public board::host::SpiWordDevice {
  public:
    static constexpr std::uint8_t kWriteWiper0 = 0x11;

    explicit Digipot(std::uint8_t power_on_wiper = 0x80) : power_on_(power_on_wiper) { power_on(); }

    void power_on();
    std::uint8_t wiper() const { return wiper_; }
    // The wiper value last written since power-up.
    std::optional<std::uint8_t> last_written() const { return written_; }
    // Called with the wiper whenever a write sets it.
    void listen(std::function<void(std::uint8_t)> l) { listener_ = std::move(l); }

    void select(bool active) override;
    void word(std::uint16_t value) override { latched_ = value; }

  private:
    std::uint8_t power_on_;
    std::uint8_t wiper_ = 0;
    std::optional<std::uint8_t> written_;
    std::optional<std::uint16_t> latched_;
    std::function<void(std::uint8_t)> listener_;
};

// A byte-wide bus clocks the word as two bytes, the command first. The chip
// takes the word only when exactly two bytes came between its selects.
class DigipotOnByteBus final : public board::host::SpiDevice {
  public:
    explicit DigipotOnByteBus(Digipot& chip) : chip_(chip) {}

    void select(bool active) override;
    std::uint8_t exchange(std::uint8_t mosi) override;

  private:
    Digipot& chip_;
    std::size_t bytes_ = 0;
    std::uint16_t word_ = 0;
};

} // namespace sim
