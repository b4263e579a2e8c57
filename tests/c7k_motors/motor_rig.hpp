// A controller7k in its world with its four positioner mechanisms: stored
// data prepared on the EEPROM chip before power-on, carriages placed by hand,
// the coil patterns of every positioner recorded with the virtual time and
// the stepper-clock update they fell on, commands sent by a host on V24.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"
#include "sim/models/positioner.hpp"

namespace motor_test {

using controller7k::MotorRecord;
using qvtest::Lines;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

constexpr Nanos kInterrupt =
    40'100; // the stepper clock's update period at its start-up setting (401 counts at 10 MHz)
using qvtest::bytes_of;
using qvtest::kSysAddress;
using qvtest::kUsageAddress;
using qvtest::kUsrAddress;

// The controller position of a carriage step once homed.
constexpr std::int32_t kHomed = sim::Positioner::kHomedOffset;

// Every coil pattern change of one positioner that shows a whole phase.
class StepRecorder final : public board::host::PinListener {
  public:
    struct Step {
        Nanos at;
        std::uint64_t update; // stepper-clock updates up to then
        int phase;
    };

    void attach(sim::C7kMachine& m, int channel) {
        m_ = &m;
        w_ = &sim::kPositionerWiring[static_cast<std::size_t>(channel)];
        m.gpio().listen(this);
    }
    void on_pin_change(board::Pin pin, bool) override {
        if (m_ == nullptr || pin.port != w_->coil_port || ((w_->keep_mask >> pin.num) & 1u)) return;
        const auto coils =
            static_cast<std::uint16_t>(m_->gpio().output_port(w_->coil_port) & ~w_->keep_mask);
        for (int i = 0; i < 4; ++i) {
            if (w_->phase[static_cast<std::size_t>(i)] != coils || i == last_) continue;
            last_ = i;
            steps.push_back({m_->now(), m_->tim4().updates(), i});
        }
    }
    std::vector<Step> steps;

  private:
    sim::C7kMachine* m_ = nullptr;
    const sim::PositionerWiring* w_ = nullptr;
    int last_ = -1;
};

class MotorRig : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    controller7k::Motors& motors() { return c().motors; }
    MotorRecord& motor(int i) { return motors().Motor[i]; }
    controller7k::NvStore& nv() { return c().nv; }

    // A chip holding valid records; rest positions and LED positions as given.
    void store_unit(std::uint8_t unlocked, const std::uint16_t (&rest)[4]) {
        controller7k::SysData s = controller7k::default_Sys_Data();
        s.unlocked = unlocked;
        sys_image = s;
        controller7k::UsrData u = controller7k::default_Usr_Data();
        for (int i = 0; i < 4; ++i) u.rest_pos[i] = rest[i];
        usr_image = u;
        store_images();
    }
    void store_images() {
        m.eeprom().set_contents(kSysAddress, bytes_of(sys_image));
        m.eeprom().set_contents(kUsrAddress, bytes_of(usr_image));
        m.eeprom().set_contents(kUsageAddress, bytes_of(controller7k::default_Usage_Data()));
    }
    template <class Record>
    Record chip_record(std::uint32_t address) {
        return qvtest::chip_record<Record>(m.eeprom(), address);
    }

    bool at_rest(int i) {
        const MotorRecord& r = motor(i);
        return r.calibrated && r.pos == r.goal && r.pos == r.target && r.hold == 0;
    }
    bool all_at_rest() { return at_rest(0) && at_rest(1) && at_rest(2) && at_rest(3); }

    // Powers on, records the coils, and runs until every positioner is homed
    // and has brought its LED into the light path.
    void boot_homed(Nanos limit = 30 * kSecond) {
        m.power_on();
        for (int i = 0; i < 4; ++i) rec[i].attach(m, i);
        ASSERT_TRUE(m.boot());
        ASSERT_TRUE(m.run_until([&] { return all_at_rest(); }, limit)) << "homing did not finish";
    }

    // The lines a command brings back on V24 within `t`.
    Lines ask(const std::string& line, Nanos t = 200 * kMillisecond) {
        forget();
        host(line);
        settle(t);
        return lines(C7kSerial::v24);
    }

    // Recorders first: the chip's GPIO model notifies them until it goes.
    StepRecorder rec[4];
    controller7k::SysData sys_image{};
    controller7k::UsrData usr_image{};
};

} // namespace motor_test
