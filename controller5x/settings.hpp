// The settings commands: options, port permissions, the pod's backlight and
// contrast, identity texts, the current and label of a channel, the model,
// the factory restore and lock, and the restart.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port.hpp"

namespace controller5x {

class Bootloader;
class Comms;
class LedDrive;
class NvImage;
class Ports;
class Reports;
class TaskKit;

class Settings {
  public:
    // What this component reaches of the image.
    struct Context {
        TaskKit& kit;
        Comms& comms;
        Ports& ports;
        LedDrive& drive;
        NvImage& nv;
        Reports& reports;
        Bootloader& boot; // the restart
        const std::uint8_t& HW_coding;
    };
    explicit Settings(const Context& c) : c_(c) {}

    std::uint8_t erase_EEPROM = 0;

    void change_option(Port port, unsigned n, int on);
    void set_port(Port port, char letter, int value);
    void inc_backlight(Port port);
    void dec_backlight(Port port);
    void set_backlight(Port port, std::uint8_t v);
    void inc_contrast(Port port);
    void dec_contrast(Port port);
    void set_contrast(Port port, std::uint8_t v);
    void store(Port port, int code, const char* text);
    // "XSETLAM:" x "=" n [":" label]; `text` starts at the number.
    void set_LAM(Port port, char letter, const char* text);
    void set_model(Port port, char letter);
    void restore_factory_settings(Port port);
    void lock_Sys_data(Port port);
    void save(Port) {}
    void stop(Port) {}
    void quit(Port) {}
    void reset(Port port);

  private:
    void schedule_display(const std::uint8_t& field);
    void step(Port port, std::size_t offset, bool up, const char* format);
    void set(Port port, std::size_t offset, std::uint8_t v, const char* format);
    bool refuse_locked(Port port);
    Port pod() const;
    Context c_;
};

} // namespace controller5x
