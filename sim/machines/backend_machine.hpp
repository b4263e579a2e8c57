// One LED backend module on the host board, in a world it is given: the
// module's MCU (kernel, GPIO, USART1, both DACs, both sigma-delta converters,
// ADC1, SPI1, EXTI) running the image, the digital potentiometer chip and the
// LED head. Several modules, a controller and a pod may share one world.
//
// The link to the controller is a serial lane pair: the far end's transmit
// lane is connected to the module's receive side and the module's transmit
// lane to the far end's sink (attach_link). Until something is attached the
// machine's own test peer stands there. The connection survives resets: the
// machine relays between the far end and whichever chip is running.
//
// The module is held in reset from construction until the reset line is
// released, as its controller holds it. A reset restarts the MCU and the
// image; the potentiometer chip, the LED head with its temperatures and the
// inputs the world applies stay as they are. A power cycle also returns the
// potentiometer chip to its power-up state.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backend/backend.hpp"
#include "board/host/gpio_model.hpp"
#include "board/host/usart_model.hpp"
#include "sim/machines/chip_machine.hpp"
#include "sim/models/digipot.hpp"
#include "sim/models/led_head.hpp"
#include "sim/peer.hpp"
#include "sim/world.hpp"

namespace sim {

// What a module shows to the outside, named as the control socket names it.
struct ModuleOutputs {
    bool led_drive = false; // disable line low and enable line high
    std::optional<int> led_position;
    std::uint16_t led_dac = 0;
    std::uint16_t ext_dac = 0;
    bool ext_enable = false;
    bool ext_path = false;
    bool led_on_line = false; // the switch-on line is low
    std::optional<std::uint8_t> digipot;
    double led_current_mA = 0.0;
    std::uint16_t sink_voltage = 0;
    struct Temperatures {
        double psu = 0.0;
        double sink = 0.0;
        double led = 0.0;
    } temperatures_C;    // the model's or the injected values
    int fan_request = 0; // the request bits of the last fan line, 0 before any
};

class BackendMachine : public ChipMachine<BackendMachine, backend::Backend> {
  public:
    BackendMachine(World& world, std::string name = "backend", LedHeadConstants head = {});
    ~BackendMachine();
    BackendMachine(const BackendMachine&) = delete;
    BackendMachine& operator=(const BackendMachine&) = delete;

    const std::string& name() const { return name_; }

    // ---- the reset line and power ----
    void hold_reset(bool held);
    bool running() const { return chip_up(); }
    // Power off and on: the potentiometer chip forgets its last write too.
    void power_cycle();

    // ---- the link ----
    // The far end: its transmit lane and the sink that hears the module. It
    // must outlive the machine, or be replaced (attach_peer) before it goes:
    // the machine disconnects the far lane when it is destroyed itself.
    void attach_link(Lane& far_tx, ByteSink& far_rx);
    // Puts the machine's own test peer back on the link.
    void attach_peer();
    Peer& peer() { return peer_; }

    // ---- inputs the world applies (they persist across resets) ----
    void set_fan(bool running);
    // Trigger line 1 or 2; an edge only when the level changes.
    void set_trigger(int line, bool level);
    bool trigger(int line) const { return line == 2 ? trigger2_ : trigger1_; }
    void set_analogue_in(std::uint16_t value);
    void set_temperature(LedHead::Sensor s, std::optional<double> celsius);

    // ---- what the module shows ----
    // Not const: the temperatures bring the head's thermal model up to now.
    ModuleOutputs outputs();
    LedHead& head() { return head_; }
    Digipot& digipot() { return digipot_; }

    // Valid while running.
    // The module's USART: a test may hand it bytes faster than a wire could.
    board::host::UsartModel& usart1();

  private:
    friend class ChipMachine<BackendMachine, backend::Backend>;
    struct Chip;
    class Relay final : public ByteSink {
      public:
        ByteSink* to = nullptr;
        void on_byte(std::uint8_t byte) override {
            if (to != nullptr) to->on_byte(byte);
        }
    };
    void start_chip();
    void stop_chip();
    void apply_inputs();
    void follow_pins();
    void refresh_readings();

    std::string name_;
    LedHead head_;
    Digipot digipot_;
    Peer peer_;
    Lane* far_tx_ = nullptr;
    Relay to_module_;   // the far end's lane ends here
    Relay from_module_; // the chip's transmit lane ends here
    bool trigger1_ = false;
    bool trigger2_ = false;
    std::uint16_t analogue_in_ = 0;
    std::unique_ptr<Chip> chip_;
};

} // namespace sim
