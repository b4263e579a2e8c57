#include "control/instrument_requests.hpp"

namespace sim {

using nlohmann::json;

void add_instrument_requests(ControlDispatcher& d, Instrument& instrument) {
    const std::vector<std::string> none;
    d.add(
        "power_cycle",
        "restart every image, keeping the EEPROM, injected inputs, carriages, the pod's keys "
        "and straps; answers once the images run again",
        [&instrument](const json& r) {
            instrument.power_cycle(r);
            return json{{"time_ns", instrument.world().now()}};
        },
        none);
    d.add(
        "outputs",
        "one member per image by its role: controller (fan, supplies, TTL output, module "
        "resets, positioners, channels), module-a .. module-d (running, led_drive, "
        "led_position, led_dac, ext_dac, ext_enable, ext_path, led_on_line, digipot, "
        "led_current_mA, sink_voltage, temperatures_C, fan_request), pod (running, "
        "indicators, backlight, contrast); on a bench the one member controller, module or "
        "pod; an image left external has no member. controller5x: powered, channels A..C "
        "(enabled, dac, pwm in percent, digipot or null, led_current_mA), fan, bootloader "
        "(true once handed to the system bootloader, silent until a power cycle); pod5x "
        "has no indicators: its list is 16 false, one per bit of its key word",
        [&instrument](const json& r) { return instrument.outputs(r); }, none);
    d.add("inject",
          "act on the instrument's inputs. Controller: {\"supply_fault\": \"pod\"|\"ttl\"|"
          "\"usb_fs\", \"fault\": B}, {\"adc\": 0|1, \"value\": 0..4095}, {\"coding_straps\": "
          "0..255} (next power cycle). Module, with \"module\": \"A\"..\"D\" (left out on a "
          "backend bench): {\"trigger\": 1|2, \"level\": B} (an edge only when the level "
          "changes), {\"analogue_in\": 0..4095}, {\"temperature\": \"psu\"|\"sink\"|\"led\", "
          "\"celsius\": -150..1000 (from about 154 the module reads a shorted sensor) or "
          "null to give the sensor back to the thermal model}. Pod: "
          "{\"pod_straps\": 0..15} (the straps fitted, bit n = strap n; a standard unit has "
          "1), at the next power cycle. controller5x: {\"coding_straps\": 0..7} (the "
          "straps PE12..PE14 as read; 0, the default, is hardware coding 1, a standard "
          "unit; next power cycle), {\"trigger\": 1, \"level\": B} (the trigger input PF0: "
          "high switches the selected channels with a level above 0.1 on, low switches the "
          "selected channels off; an edge only when the level changes), "
          "{\"temperature\": \"sink\"|\"head\", \"channel\": "
          "\"A\"..\"C\", \"celsius\": -150..1000 (from about 97 a head reads as shorted) or null "
          "for ambient 25 degC}",
          [&instrument](const json& r) { return instrument.inject(r); });
    d.add(
        "syslog", "the controller's syslog ring as text",
        [&instrument](const json& r) {
            return json{{"text", instrument.syslog(r)}};
        },
        none);
}

} // namespace sim
