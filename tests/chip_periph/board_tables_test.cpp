// The boards' pin multiplexing tables against the images' own pin maps: a
// pin the image drives or reads itself is in no board table, and every pin
// the image hands to a peripheral is in its board's table. The tables are
// the ones the chip start-ups are built with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/board_bak.hpp"
#include "controller5x/board5x.hpp"
#include "controller7k/board7k.hpp"
#include "images/board_tables.hpp"
#include "pod5x/board_pod5x.hpp"
#include "pod5x/ui/keys.hpp"
#include "pod7k/board_pod7k.hpp"
#include "pod7k/ui/buttons.hpp"

namespace {

using board::Pin;
using namespace board::chip::boards;
using Pins = std::vector<Pin>;

std::string name(Pin p) { return std::string("P") + p.port + std::to_string(p.num); }

template <class Table>
bool in_table(const Table& table, Pin p) {
    for (const auto& a : table)
        if (a.pin == p) return true;
    return false;
}

struct ImagePins {
    const char* image;
    Pins own;        // pins the image drives or reads as plain GPIO
    Pins peripheral; // pins the image hands to a peripheral
};

void append(Pins& to, std::initializer_list<Pin> pins) { to.insert(to.end(), pins); }
template <std::size_t N>
void append(Pins& to, const Pin (&pins)[N]) {
    to.insert(to.end(), pins, pins + N);
}

ImagePins controller7k_pins() {
    namespace p = controller7k::pins;
    ImagePins m{"controller7k", {}, {p::PodTx}};
    append(m.own,
           {p::StartupBusy, p::EepromSelect, p::FanOut, p::TestOut, p::TtlOut, p::MotorSupply,
            p::PodSupply, p::PodFault, p::TtlSupply, p::TtlFault, p::UsbFsSupply, p::UsbFsFault});
    for (int n = 0; n < 8; ++n) m.own.push_back(p::Coding(n));
    append(m.own, p::ModuleReset);
    append(m.own, p::ModuleBoot);
    for (const auto& motor : p::Motor) {
        append(m.own, {motor.enable, motor.vane});
        for (std::uint8_t n = 0; n < 16; ++n)
            if ((motor.keep_mask & (1u << n)) == 0) m.own.push_back(Pin{motor.coil_port, n});
    }
    return m;
}

// The pins the bootloader entry silences belong to interfaces the chip's own
// bootloader listens on; only the pod's USART3 receive line is one the
// firmware uses too, so they are not counted as the image's.
ImagePins controller5x_pins() {
    namespace p = controller5x::pins;
    ImagePins m{"controller5x", {}, {}};
    append(m.own, {p::EepromSelect, p::TtlOut, p::TriggerIn, p::FanOut, p::PodSupply});
    append(m.own, p::DigipotSelect);
    append(m.own, p::LedEnable);
    append(m.own, p::LedSupplyEnable);
    append(m.own, p::AnaloguePullup);
    append(m.own, p::TriggerOut);
    for (int n = 0; n < 3; ++n) m.own.push_back(p::Coding(n));
    for (std::uint8_t n = 0; n < 16; ++n) m.own.push_back(Pin{p::DacPort, n});
    return m;
}

ImagePins pod7k_pins() {
    namespace p = pod7k::pins;
    ImagePins m{"pod7k",
                {p::DispSelectLeft, p::DispSelectRight, p::DispCommandData, p::DispReset},
                {p::DispSck, p::DispMosi, p::Backlight, p::LinkTx, p::LinkRx}};
    append(m.own, p::HwStrap);
    for (const auto& key : pod7k::Button_defs) {
        m.own.push_back(key.in);
        if (!(key.LED == pod7k::kNoPin)) m.own.push_back(key.LED);
    }
    return m;
}

ImagePins pod5x_pins() {
    namespace p = pod5x::pins;
    ImagePins m{"pod5x",
                {p::DispWrite, p::DispRead, p::DispCommandData, p::DispSelect, p::DispReset},
                {p::Backlight, p::LinkTx, p::LinkRx}};
    append(m.own, p::HwStrap);
    append(m.own, p::DispData);
    for (const auto& key : pod5x::Key_defs)
        if (key.role != pod5x::KeyRole::none) m.own.push_back(key.in);
    return m;
}

ImagePins backend_pins() {
    namespace p = backend::pins;
    ImagePins m{
        "backend",
        {p::LedDriveDisable, p::LedDriveEnable, p::LedOnLine, p::ExtEnable, p::ExtPath,
         p::DigipotSelect, p::Trigger1, p::Trigger2},
        {p::LinkTx, p::LinkRx, p::SpiClock, p::SpiData, p::AnalogueIn, p::LedDacOut, p::ExtDacOut}};
    append(m.own, p::LedSelect);
    return m;
}

template <class Table>
void expect_one_role_per_pin(const ImagePins& m, const Table& table) {
    for (Pin p : m.own)
        EXPECT_FALSE(in_table(table, p))
            << m.image << ": " << name(p) << " is the image's and in the board's table";
    for (Pin p : m.peripheral)
        EXPECT_TRUE(in_table(table, p)) << m.image << ": " << name(p) << " has no function";
}

TEST(BoardTables, EveryPinHasOneRole) {
    expect_one_role_per_pin(controller7k_pins(), kController7kPins);
    expect_one_role_per_pin(controller5x_pins(), kController5xPins);
    expect_one_role_per_pin(pod7k_pins(), kPod7kPins);
    expect_one_role_per_pin(pod5x_pins(), kPod5xPins);
    expect_one_role_per_pin(backend_pins(), kBackendPins);
}

} // namespace
