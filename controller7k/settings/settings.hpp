// LED installation, presets, labels, calibration, identity texts, display
// settings, options, port permissions, saving, the factory restore and lock.
// The lock and the restore run the shared sequence
// (host_replies/factory_lock.hpp) over this controller's stored records.
#pragma once
#include "controller7k/variant/controller_ns.hpp"
#include <cstdint>

#include "c7k_stored_layout.hpp"
#include "port.hpp"
#include "velk/stream_io.hpp"

namespace QV_CONTROLLER_NS {

class TaskKit;
class Ports;
class Channels;
class Comms;
class Reports;
class NvStore;
class Motors;
class Housekeeping;

class Settings {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        Ports& ports;
        Channels& chans;
        Comms& comms;
        Reports& reports;
        NvStore& nv;
        Motors& motors;
        Housekeeping& hk;
        const std::uint8_t& HW_coding;
    };
    explicit Settings(const Context& c) : c_(c) {}

    std::uint8_t erase_EEPROM = 0; // non-zero while the factory settings are restored
    // Per LED channel: the ports waiting for the LAM line of the LED on its way.
    std::uint16_t report_load[kLedChannels]{};

    // Ramp limit of a positioner move that installs an LED.
    static constexpr std::uint16_t kInstallSpeed = 125;
    static constexpr std::size_t kInstallDataSize = 64;
    static constexpr std::uint8_t kDisplayMax = 100;
    static constexpr std::uint8_t kAmpsMax = 90; // tenths of an ampere

    // ---- LEDs and presets
    void install_LED(Port port, int record);
    void load_LED(Port port, const char* label);
    void load_preset(Port port, unsigned n);
    void save_preset(Port port, unsigned n);
    void set_LED_label(Port port, char letter, char position, const char* text);

    // ---- factory calibration and identity (gated by the factory lock)
    void set_LED_amps(Port port, char letter, char position, unsigned value);
    void set_LED_curve(Port port, char letter, char position, char digit);
    void store(Port port, int code, const char* text);
    void set_model(Port port, char model);

    void set_usage(Port port, char letter, char position, std::uint32_t value);

    // ---- pod display
    void inc_backlight(Port port);
    void dec_backlight(Port port);
    void set_backlight(Port port, std::uint8_t value);
    void inc_contrast(Port port);
    void dec_contrast(Port port);
    void set_contrast(Port port, std::uint8_t value);

    // ---- options, permissions, saving, restore
    void change_option(Port port, unsigned n, int on);
    void set_port(Port port, char which, int value); // value 0, 1 or '?'
    void save(Port port);
    void restore_factory_settings(Port port);
    void set_fan(Port port, char letter, char state);
    void lock_Sys_data(Port port);

    // ---- accepted without effect
    void stop(Port) {}
    void reset(Port) {}
    void quit(Port) {}
    void set_Mode(Port, const char*) {}
    void set_OptoFB(Port, int) {}
    void func_generator(Port, char /*letter*/, const char*) {}

    void no_extended_commands(Port port);

  private:
    bool locked() const;
    // The LED record that a channel letter and a position character name, or
    // -1 when there is none.
    static int record_of(char letter, char position);
    void schedule(const void* first, const void* last);
    template <class T>
    void schedule(const T& field) {
        schedule(&field, reinterpret_cast<const std::uint8_t*>(&field) + sizeof field - 1);
    }
    void step_display(Port port, std::uint8_t& v, bool up, const char* format);
    void set_display(Port port, std::uint8_t& v, std::uint8_t value, const char* format);
    void reply(Port port, const char* text);
    bool is_pod(Port port) const;
    Port pod() const;

    Context c_;
};

} // namespace QV_CONTROLLER_NS
