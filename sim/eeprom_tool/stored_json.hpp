// A controller's EEPROM image as JSON and back, from the field tables of its
// stored layout: every record the controller keeps, with its valid markers,
// and every byte outside the records that is not blank, so that encoding
// what decoding gave writes the same image byte for byte.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A JSON document or an image the codec cannot take; the text says why.
class StoredJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The layout is told by the image's size (the chip's): controller7k's
// 131072 bytes, controller5x's 128.
nlohmann::json decode_eeprom(const std::vector<std::uint8_t>& image);
// The document's "layout" member names the controller; what it leaves out
// stays blank (0xFF), as on a new chip.
std::vector<std::uint8_t> encode_eeprom(const nlohmann::json& document);

} // namespace sim
