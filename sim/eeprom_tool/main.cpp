// qvsim-eeprom: a controller's EEPROM file as JSON, and JSON as a file the
// controller accepts, so a test can look at what a unit keeps or start one
// in any stored state.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "eeprom_tool/stored_json.hpp"

namespace {

constexpr const char* kUsage =
    "usage: qvsim-eeprom decode FILE\n"
    "       qvsim-eeprom encode JSON FILE\n"
    "\n"
    "decode prints every record a controller keeps in its EEPROM file (eeprom.bin\n"
    "of a qvsim state directory) as JSON: controller7k's usage, user and system\n"
    "records (131072-byte file), controller5x's 128-byte image; \"valid\" tells\n"
    "which records the controller takes as valid, \"other\" holds the bytes outside\n"
    "the records that are not blank (0xFF), by decimal address.\n"
    "encode writes FILE from such a document (JSON may be - for standard input):\n"
    "a field left out stays blank. Encoding what decode printed gives the same\n"
    "file byte for byte. Exit status: 0 done, 2 bad arguments or input, 1 a file\n"
    "that cannot be read or written.\n";

int usage_error(const std::string& why) {
    std::cerr << "qvsim-eeprom: " << why << "\n" << kUsage;
    return 2;
}

// Binary mode keeps the image byte for byte, which matters because its length alone selects the
// layout in decode_eeprom. The previous content of out is replaced.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    // args leaves out the program name, so args[0] is the command and the file names follow it.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    try {
        if (args.size() == 2 && args[0] == "decode") {
            std::vector<std::uint8_t> image;
            if (!read_file(args[1], image)) {
                std::cerr << "qvsim-eeprom: cannot read " << args[1] << "\n";
                return 1;
            }
            // decode_eeprom returns or throws before the output operator runs, so a file of the
            // wrong size prints nothing on stdout.
            std::cout << sim::decode_eeprom(image).dump(2) << "\n";
            return 0;
        }
        if (args.size() == 3 && args[0] == "encode") {
            nlohmann::json document;
            // This inner handler reports malformed JSON under the input's name with status 2,
            // while an input that cannot be opened returns 1 before any parsing.
            try {
                if (args[1] == "-") {
                    document = nlohmann::json::parse(std::cin);
                } else {
                    std::ifstream in(args[1]);
                    if (!in) {
                        std::cerr << "qvsim-eeprom: cannot read " << args[1] << "\n";
                        return 1;
                    }
                    document = nlohmann::json::parse(in);
                }
            } catch (const nlohmann::json::exception& e) {
                std::cerr << "qvsim-eeprom: " << args[1] << " is not JSON: " << e.what() << "\n";
                return 2;
            }
            // The document is encoded in full before the output file is opened, because opening
            // with trunc empties it. A bad field thus leaves an existing file as it was.
            const std::vector<std::uint8_t> image = sim::encode_eeprom(document);
            std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.data()),
                      static_cast<std::streamsize>(image.size()));
            // write may only fill the stream's buffer, so the flush is what brings a full disk to
            // light. A failed open is caught here too, since the stream is then already in a
            // failed state.
            if (!out.flush()) {
                std::cerr << "qvsim-eeprom: cannot write " << args[2] << "\n";
                return 1;
            }
            return 0;
        }
    } catch (const sim::StoredJsonError& e) {
        std::cerr << "qvsim-eeprom: " << e.what() << "\n";
        return 2;
    }
    // An unknown command or a wrong number of arguments, such as decode without a file, matches no
    // branch above and ends here with status 2.
    return usage_error(args.empty() ? "a command is needed" : "cannot use these arguments");
}
