// The state directory: made if missing, held by one qvsim at a time (a lock
// on DIR/qvsim.lock); the instrument keeps its stored-data files in it.
#pragma once
#include <filesystem>
#include <stdexcept>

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

} // namespace sim
