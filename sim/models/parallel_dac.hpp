// A three-channel DAC on a 16-bit GPIO port: bits 0..9 are the code, a
// rising write strobe on bit 10 latches it for the channel bits 13 and 12
// address (A 1 0, B 0 1, C 0 0; 1 1 addresses none). Each change of the
// strobe, and of the pins the owner asks it to follow, is told to the owner,
// whose analogue side follows the outputs.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "board/host/gpio_model.hpp"

namespace sim {

class ParallelDac final : public board::host::PinListener {
  public:
    static constexpr int kChannels = 3;

    static constexpr int kStrobeBit = 10;

    ParallelDac(board::host::GpioModel& gpio, char port, std::function<void()> changed)
        : gpio_(gpio), port_(port), changed_(std::move(changed)) {
        gpio_.listen(this, board::Pin{port, kStrobeBit});
    }
    // The owner's analogue side reads `pin` too.
    void follow(board::Pin pin) { gpio_.listen(this, pin); }

    void on_pin_change(board::Pin pin, bool high) override;
    // The code last latched by a channel (0 after power-up).
    std::uint16_t code(int channel) const { return code_[static_cast<std::size_t>(channel)]; }

  private:
    board::host::GpioModel& gpio_;
    char port_;
    std::function<void()> changed_;
    std::array<std::uint16_t, kChannels> code_{};
};

} // namespace sim
