#include "replace_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "input.hpp"
#include "output.hpp"

namespace taviksum {
namespace {

// The signals after which a named temporary file is removed.
constexpr std::array cleanup_signals{SIGINT, SIGTERM, SIGHUP};

// The temporary file to remove on those signals: a folder's descriptor and
// a name in it, set and cleared with the signals blocked.
int cleanup_dir = -1;
std::array<char, NAME_MAX + 1> cleanup_name{};
volatile sig_atomic_t cleanup_armed = 0;

// Removes the temporary file and lets the signal take its default effect.
// Only async-signal-safe calls.
extern "C" void remove_and_reraise(int sig) {
  if (cleanup_armed) ::unlinkat(cleanup_dir, cleanup_name.data(), 0);
  cleanup_armed = 0;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

// Blocks the cleanup signals while it lives, so that the temporary file and
// its record change together.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int s : cleanup_signals) ::sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t old_;
};

// The cleanup handlers, installed while it lives, where the signal is not
// ignored; the previous actions come back after.
class cleanup_handlers {
 public:
  cleanup_handlers() {
    for (std::size_t k = 0; k < cleanup_signals.size(); ++k) {
      struct sigaction action {};
      action.sa_handler = remove_and_reraise;
      ::sigemptyset(&action.sa_mask);
      for (int s : cleanup_signals) ::sigaddset(&action.sa_mask, s);
      ::sigaction(cleanup_signals[k], nullptr, &old_[k]);
      installed_[k] = old_[k].sa_handler != SIG_IGN;
      if (installed_[k]) ::sigaction(cleanup_signals[k], &action, nullptr);
    }
  }
  ~cleanup_handlers() {
    for (std::size_t k = 0; k < cleanup_signals.size(); ++k)
      if (installed_[k]) ::sigaction(cleanup_signals[k], &old_[k], nullptr);
  }
  cleanup_handlers(const cleanup_handlers&) = delete;
  cleanup_handlers& operator=(const cleanup_handlers&) = delete;

 private:
  std::array<struct sigaction, cleanup_signals.size()> old_{};
  std::array<bool, cleanup_signals.size()> installed_{};
};

// Records (or, with an empty name, forgets) the temporary file to remove.
// Call with the signals blocked.
void arm_cleanup(int dir, const std::string& name) {
  cleanup_armed = 0;
  cleanup_dir = dir;
  const std::size_t n = std::min(name.size(), cleanup_name.size() - 1);
  std::memcpy(cleanup_name.data(), name.data(), n);
  cleanup_name[n] = '\0';
  cleanup_armed = !name.empty() && n == name.size();
}

// ".BASE.XXXXXX" with six random letters and digits, BASE cut short where
// the whole would be longer than a name may be: the name of a file that
// has the longest name leaves no room for the eight bytes added.
std::string temporary_name(const std::string& base) {
  constexpr std::size_t added = 8;  // "." before, "." and six after
  static std::mt19937_64 rng(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = "." + base.substr(0, NAME_MAX - added) + ".";
  for (int k = 0; k < 6; ++k) name += letters[rng() % letters.size()];
  return name;
}

// The new content in fd: owner and group as far as the process may set
// them, then the mode (a change of owner may clear set-user-ID bits),
// the text, and all of it on disk. False with errno set.
bool fill(int fd, std::string_view text, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not allowed to give the file that owner or group: it keeps ours.
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
}

// Gives the unnamed file fd a fresh temporary name in dir: through /proc,
// which needs no privilege, else by AT_EMPTY_PATH, which needs
// CAP_DAC_READ_SEARCH. The name is armed for cleanup before it exists.
// Nothing with errno set when neither works.
std::optional<std::string> link_unnamed(int fd, int dir, const std::string& base) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(base);
    signals_blocked blocked;
    arm_cleanup(dir, name);
    if (::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0))
      return name;
    const int e = errno;
    arm_cleanup(dir, "");
    errno = e;
    if (e != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A new named temporary file in dir, armed for cleanup, opened for writing;
// nothing with errno set.
std::optional<std::pair<unique_fd, std::string>> create_named(int dir, const std::string& base) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(base);
    signals_blocked blocked;
    unique_fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd) {
      arm_cleanup(dir, name);
      return std::pair{std::move(fd), std::move(name)};
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Removes the armed temporary file, keeping errno.
void remove_temporary(int dir, const std::string& name) {
  const int e = errno;
  signals_blocked blocked;
  ::unlinkat(dir, name.c_str(), 0);
  arm_cleanup(dir, "");
  errno = e;
}

}  // namespace

std::optional<std::string> replace_file(const std::string& path, std::string_view text,
                                        const struct stat& old) {
  const std::size_t slash = path.rfind('/');
  const std::string dir_name = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  unique_fd dir(::open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::strerror(errno);
  cleanup_handlers handlers;

  std::string name;  // the new file's temporary name, once it has one
  if (unique_fd fd(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); fd) {
    if (!fill(fd.get(), text, old)) return std::strerror(errno);
    if (auto linked = link_unnamed(fd.get(), dir.get(), base)) name = std::move(*linked);
  }
  if (name.empty()) {
    // No O_TMPFILE here, or no way to link the file in: a named one.
    auto created = create_named(dir.get(), base);
    if (!created) return std::strerror(errno);
    auto& [fd, created_name] = *created;
    name = std::move(created_name);
    if (!fill(fd.get(), text, old)) {
      remove_temporary(dir.get(), name);
      return std::strerror(errno);
    }
    if (::close(fd.release()) != 0) {
      remove_temporary(dir.get(), name);
      return std::strerror(errno);
    }
  }
  if (::renameat(dir.get(), name.c_str(), dir.get(), base.c_str()) != 0) {
    remove_temporary(dir.get(), name);
    return std::strerror(errno);
  }
  {
    signals_blocked blocked;
    arm_cleanup(-1, "");
  }
  ::fsync(dir.get());
  return std::nullopt;
}

}  // namespace taviksum
