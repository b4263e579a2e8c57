/*
 * Claims a directory for one process and seeds fixed-size data files in it. The constructor
 * settles the path, makes the directory if it is missing, takes a lock, checks that new files can
 * be made and records the process id. The claim lasts while the descriptor in lock_ is open, so
 * the object must outlive the use of the directory. Failures end in StateDirError, whose text
 * names the path concerned.
 */
#include "qvsim/state_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

namespace fs = std::filesystem;

static std::string errno_text() { return std::strerror(errno); }

StateDir::StateDir(const fs::path& dir) {
    std::error_code ec;
    path_ = fs::absolute(dir, ec);
    if (ec) throw StateDirError("state directory " + dir.string() + ": " + ec.message());
    path_ = path_.lexically_normal();
    // A trailing slash survives normalising and leaves an empty filename: "/tmp/qv/" becomes
    // "/tmp/qv" here, and "/" stays "/".
    if (path_.has_filename() == false && path_.has_parent_path()) path_ = path_.parent_path();
    const auto st = fs::status(path_, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st))
            throw StateDirError("state directory " + path_.string() + " is not a directory");
    } else {
        fs::create_directories(path_, ec);
        if (ec)
            throw StateDirError("cannot create state directory " + path_.string() + ": " +
                                ec.message());
    }
    // Opening the lock file for writing proves we may create files here.
    const fs::path lock = path_ / "qvsim.lock";
    lock_.reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_)
        throw StateDirError("state directory " + path_.string() +
                            " is not usable: " + errno_text());
    // LOCK_NB makes a second process fail at once instead of waiting. The kernel drops the lock
    // when the holder exits, so a leftover lock file does not block the next start.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw StateDirError("state directory " + path_.string() +
                                " is in use by another qvsim");
        throw StateDirError("cannot lock " + lock.string() + ": " + errno_text());
    }
    // An existing lock file opens for writing even in a directory that takes
    // no new files; the links and the socket need new files.
    const fs::path probe = path_ / ".qvsim-probe";
    if (UniqueFd p(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); !p) {
        if (errno != EEXIST)
            throw StateDirError("state directory " + path_.string() +
                                " does not take new files: " + errno_text());
    }
    ::unlink(probe.c_str());
    // The id is written only once the lock is held, so a refused process leaves the holder's id
    // intact. Truncating first matters: "678" and its newline written over "12345" would leave a
    // stray 5 behind.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock_.get(), 0) != 0 || ::write(lock_.get(), pid.data(), pid.size()) < 0)
        throw StateDirError("state directory " + path_.string() +
                            " is not writable: " + errno_text());
}

void prepare_blank_file(const fs::path& file, std::size_t size) {
    std::error_code ec;
    const auto st = fs::status(file, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st)) throw StateDirError(file.string() + " is not a regular file");
        const auto have = fs::file_size(file, ec);
        if (ec) throw StateDirError(file.string() + ": " + ec.message());
        if (have != size)
            throw StateDirError(file.string() + " holds " + std::to_string(have) + " bytes, not " +
                                std::to_string(size) + "; move it away to start with a blank one");
        // Opening for writing is only a check here; the contents stay as they are.
        UniqueFd f(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        if (!f)
            throw StateDirError(file.string() + " cannot be opened for writing: " + errno_text());
        return;
    }
    fs::path tmp = file;
    tmp += ".new";
    UniqueFd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!f) throw StateDirError("cannot create " + tmp.string() + ": " + errno_text());
    const std::vector<char> blank(size, static_cast<char>(0xFF));
    std::size_t done = 0;
    while (done < size) {
        // write may take only part of the buffer, so done marks where the next call resumes.
        const ssize_t n = ::write(f.get(), blank.data() + done, size - done);
        if (n <= 0) throw StateDirError("cannot write " + tmp.string() + ": " + errno_text());
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete contents.
    if (::fsync(f.get()) != 0)
        throw StateDirError("cannot write " + tmp.string() + ": " + errno_text());
    f.reset();
    fs::rename(tmp, file, ec);
    if (ec) throw StateDirError("cannot create " + file.string() + ": " + ec.message());
}

} // namespace sim
