// The state directory: made if missing, held by one qvsim at a time (a lock
// on DIR/qvsim.lock); the instrument keeps its stored-data files in it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridges/fd.hpp"

namespace sim {

// The directory cannot be used; the text says why. Exit status 2.
class StateDirError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class StateDir {
  public:
    // Throws StateDirError.
    explicit StateDir(const std::filesystem::path& dir);

    const std::filesystem::path& path() const { return path_; } // absolute
    std::filesystem::path link(std::string_view port) const { return path_ / std::string(port); }
    std::filesystem::path control_socket() const { return path_ / "control.sock"; }

  private:
    std::filesystem::path path_;
    UniqueFd lock_;
};

// Creates `file` as `size` bytes of 0xFF if it does not exist (in one rename,
// so a crash leaves no short file); an existing file must have that size.
// Throws StateDirError.
void prepare_blank_file(const std::filesystem::path& file, std::size_t size);

// Writes `bytes` as the picture `name` in the state directory `dir`: a plain
// file name ending in ".png", new or replacing a regular file that already
// holds a PNG, so no request can overwrite the stored data, the lock, the
// socket or a port's link, nor write through a link. The bytes go to a
// temporary file first and replace `name` in one rename. Returns the path
// written, or the reason it was refused.
struct PictureWrite {
    std::filesystem::path path;
    std::string error; // empty on success
};
PictureWrite write_state_picture(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<std::uint8_t>& bytes);

} // namespace sim
