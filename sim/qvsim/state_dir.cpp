/*
 * Keeps the directory where a simulator run stores its files. The constructor settles the path,
 * creates the directory if needed and takes a lock that lasts as long as the object; stored-data
 * files and pictures are then placed inside. New contents are built under a temporary name and
 * renamed, so the final name does not show a half-written file. Setup failures throw
 * StateDirError, while the picture writer returns its reason as text.
 */
#include "qvsim/state_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // "state/" normalises to a path with an empty last part, whose parent is the same directory
    // without the slash. The root is its own parent and stays as it is.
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
    // The flock is what counts, not the file's existence, so a lock file left by an earlier run
    // does no harm. The kernel drops the lock when the process ends, even by a crash. LOCK_NB
    // reports a holder at once instead of waiting.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw StateDirError("state directory " + path_.string() +
                                " is in use by another qvsim");
        throw StateDirError("cannot lock " + lock.string() + ": " + errno_text());
    }
    // An existing lock file opens for writing even in a directory that takes
    // no new files; the links and the socket need new files.
    const fs::path probe = path_ / ".qvsim-probe";
    // EEXIST means a probe was left behind earlier; the unlink below clears it. The lock is
    // already held, so no other qvsim is using this name.
    if (UniqueFd p(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)); !p) {
        if (errno != EEXIST)
            throw StateDirError("state directory " + path_.string() +
                                " does not take new files: " + errno_text());
    }
    ::unlink(probe.c_str());
    // Written only once the lock is held, so a refused process leaves the holder's pid alone.
    // Without the truncation, 678 written over 12345 would leave a stray 5 on a second line.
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
        // Opened only to learn now whether the file can be written; its contents are not touched.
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
    // write may take fewer bytes than asked: if 1000 of 4096 go out, the next call starts at
    // offset 1000 with 3096 left.
    while (done < size) {
        const ssize_t n = ::write(f.get(), blank.data() + done, size - done);
        if (n <= 0) throw StateDirError("cannot write " + tmp.string() + ": " + errno_text());
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on a
    // file with missing contents.
    if (::fsync(f.get()) != 0)
        throw StateDirError("cannot write " + tmp.string() + ": " + errno_text());
    f.reset();
    fs::rename(tmp, file, ec);
    if (ec) throw StateDirError("cannot create " + file.string() + ": " + ec.message());
}

} // namespace sim

namespace sim {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Leaves room for the temporary name: with a seven-digit pid it takes 1 + 200 + 1 + 7 + 4 = 213
// bytes, under the usual limit of 255.
constexpr std::size_t kMaxPictureName = 200;

// The NUL test is needed because the system calls take c_str(): "a", NUL, ".png" would pass the
// suffix test yet name the file "a".
bool plain_picture_name(const std::string& name) {
    return name.size() > 4 && name.size() <= kMaxPictureName && name.ends_with(".png") &&
           name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Whether the entry `name` in `dir` may be replaced by a picture: absent, or
// a regular file (not a link) that starts as a PNG does.
std::string replaceable(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : name + ": " + errno_text();
    if (!S_ISREG(st.st_mode)) return name + " exists and is not a regular file";
    // The entry may have changed since fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a
    // FIFO from blocking the open. A file shorter than the signature gives a short read and is
    // refused too.
    UniqueFd f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    std::uint8_t head[sizeof kPngSignature] = {};
    if (!f || ::read(f.get(), head, sizeof head) != static_cast<ssize_t>(sizeof head) ||
        !std::equal(std::begin(head), std::end(head), std::begin(kPngSignature)))
        return name + " exists and is not a PNG; only PNG files are replaced";
    return {};
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

PictureWrite write_state_picture(const fs::path& dir, const std::string& name,
                                 const std::vector<std::uint8_t>& bytes) {
    if (!plain_picture_name(name))
        return {{},
                "png must be a plain file name ending in .png (no folders, not hidden, at most " +
                    std::to_string(kMaxPictureName) + " bytes), e.g. screen.png"};
    // The check, the temporary file and the rename all use this one descriptor, so they act on the
    // same directory even if its path is renamed meanwhile.
    UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d) return {{}, "cannot open the state directory: " + errno_text()};
    if (std::string why = replaceable(d.get(), name); !why.empty()) return {{}, why};
    const std::string tmp = "." + name + "." + std::to_string(::getpid()) + ".tmp";
    ::unlinkat(d.get(), tmp.c_str(), 0);
    UniqueFd f(
        ::openat(d.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!f) return {{}, "cannot create " + tmp + ": " + errno_text()};
    const bool written = write_all(f.get(), bytes);
    f.reset();
    // The rename is tried only if every byte was written, so on failure an existing picture keeps
    // its old contents.
    if (!written || ::renameat(d.get(), tmp.c_str(), d.get(), name.c_str()) != 0) {
        // Taken before unlinkat, which can overwrite errno.
        const std::string why = errno_text();
        ::unlinkat(d.get(), tmp.c_str(), 0);
        return {{}, "cannot write " + name + ": " + why};
    }
    return {dir / name, {}};
}

} // namespace sim
