// A controller7k in its world with the EEPROM chip: chip contents prepared
// before power-on, commands sent by the peers on the V24 and pod ports, the
// lines every serial port sent, and the chip's log of finished page writes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "c7k_harness.hpp"
#include "controller7k.hpp"
#include "sim/machines/c7k_machine.hpp"

namespace nv_test {

using controller7k::Port;
using qvtest::Lines;
using sim::C7kSerial;
using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;

using qvtest::bytes_of;
using qvtest::chip_record;
using qvtest::kSysAddress;
using qvtest::kUsageAddress;
using qvtest::kUsrAddress;

// The positioner positions a unit stores once it has homed for the first time.
constexpr std::uint16_t kHomedPositions[16] = {1760, 1440, 1090, 760, 1700, 1360, 1010, 660,
                                               2180, 860,  510,  110, 1710, 1360, 1010, 660};

// A stored unit as the factory leaves it: every record valid, the positions
// set, open or locked.
inline controller7k::SysData stored_sys(std::uint8_t unlocked) {
    controller7k::SysData s = controller7k::default_Sys_Data();
    s.unlocked = unlocked;
    for (int r = 0; r < 16; ++r) s.led_cal[r].motor_pos = kHomedPositions[r];
    return s;
}

class Rig : public ::testing::Test, public qvtest::C7kHarness {
  protected:
    controller7k::NvStore& nv() { return c().nv; }
    controller7k::UsrData& usr() { return nv().Usr_Data; }
    controller7k::SysData& sys() { return nv().Sys_Data; }
    sim::Eeprom& chip() { return m.eeprom(); }

    void store(const controller7k::SysData& s) { chip().set_contents(kSysAddress, bytes_of(s)); }
    void store(const controller7k::UsrData& u) { chip().set_contents(kUsrAddress, bytes_of(u)); }
    void store(const controller7k::UsageData& d) {
        chip().set_contents(kUsageAddress, bytes_of(d));
    }
    // A chip holding valid records: the factory defaults, open or locked.
    void store_unit(std::uint8_t unlocked = 1) {
        store(stored_sys(unlocked));
        store(controller7k::default_Usr_Data());
        store(controller7k::default_Usage_Data());
    }

    // Boots and waits until every positioner has homed and brought its LED
    // into the light path (the pod hears each arrival) and the rest
    // positions that marks are written, so nothing of the start-up is left
    // to move or write.
    void boot_and_settle() {
        ASSERT_TRUE(m.boot());
        booted_at = m.now();
        bool arrived[4] = {};
        for (int step = 0; step < 300 && !(arrived[0] && arrived[1] && arrived[2] && arrived[3]);
             ++step) {
            m.run_for(100 * kMillisecond);
            for (const auto& l : m.peer(C7kSerial::pod).take_lines())
                if (l.text.size() > 4 && l.text.rfind("LAM:", 0) == 0 && l.text[4] >= 'A' &&
                    l.text[4] <= 'D')
                    arrived[l.text[4] - 'A'] = true;
        }
        ASSERT_TRUE(arrived[0] && arrived[1] && arrived[2] && arrived[3])
            << "positioners did not arrive";
        ASSERT_TRUE(wait_written());
        forget();
    }
    // Runs until no page is marked or due for writing.
    bool wait_written(Nanos limit = 10 * kSecond) {
        const Nanos end = m.now() + limit;
        while (m.now() < end) {
            m.run_for(100 * kMillisecond);
            if (nv().Usr_write_holdoff_timer == 0 && nv().SPI_Tx_block == controller7k::kNoPage &&
                (nv().Sys_write_holdoff_timer == 0 || nv().extended_commands_allowed == 0) &&
                controller7k::NvStore::lowest_page(nv().spi_blocks_TX) == controller7k::kNoPage)
                return true;
        }
        return false;
    }

    Port port(C7kSerial s) { return &c().ports.usart_io[static_cast<int>(s)]; }

    // A pod command ending in CR.
    void from_pod(const std::string& line) { m.peer(C7kSerial::pod).send(line + "\r"); }

    Lines v24_lines() { return lines(C7kSerial::v24); }
    // The serial number, the LED currents and the LED labels as the host reads them.
    Lines ask_identity_and_leds() {
        forget();
        host("XSERIAL");
        host("CURRENTS");
        host("LAMBDAS");
        settle(300 * kMillisecond);
        return v24_lines();
    }
    Lines pod_lines() { return lines(C7kSerial::pod); }

    // Page writes the chip finished after `since`.
    std::vector<sim::Eeprom::PageWrite> writes_since(Nanos since) {
        std::vector<sim::Eeprom::PageWrite> out;
        for (const auto& w : chip().write_log())
            if (w.time > since) out.push_back(w);
        return out;
    }
    std::vector<int> pages_since(Nanos since) {
        std::vector<int> out;
        for (const auto& w : writes_since(since)) out.push_back(w.page);
        return out;
    }
    // Distinct pages written after `since` other than the usage page, whose
    // timing runs on its own, and page 2, which every positioner arrival
    // marks (rest positions).
    std::vector<int> pages_beyond_arrivals(Nanos since) {
        std::vector<int> out;
        for (int p : pages_since(since))
            if (p != 0 && p != 2 && std::find(out.begin(), out.end(), p) == out.end())
                out.push_back(p);
        return out;
    }
    // Page writes other than the usage page, whose timing runs on its own.
    std::vector<int> data_pages_since(Nanos since) {
        std::vector<int> out;
        for (int p : pages_since(since))
            if (p != 0) out.push_back(p);
        return out;
    }

    Nanos booted_at = 0;
};

} // namespace nv_test
