#include "progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace taviksum {
namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(200);

std::size_t terminal_width() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}

void write_stderr(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n <= 0) return;  // a broken stderr costs the bar, nothing else
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string format_bytes(double bytes) {
  static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 6) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", bytes, units[unit]);
  return buf;
}

std::string format_duration(double seconds) {
  if (!(seconds >= 0) || seconds > 359999999) return "--:--";
  const auto total = static_cast<unsigned long long>(std::llround(seconds));
  const auto h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[32];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", h, m, s);
  else
    std::snprintf(buf, sizeof buf, "%llu:%02llu", m, s);
  return buf;
}

std::string render_progress(const progress_snapshot& snap, std::size_t width) {
  const double rate = snap.seconds > 0 ? snap.done / snap.seconds : 0;
  const std::string rate_text = format_bytes(rate) + "/s";

  std::string head;  // before the bar
  std::string tail;  // after the bar
  if (snap.total) {
    const std::uint64_t total = *snap.total;
    const double fraction =
        total == 0 ? 1.0
                   : std::min(1.0, static_cast<double>(snap.done) / static_cast<double>(total));
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
    head = pct;
    const double left = total > snap.done ? static_cast<double>(total - snap.done) : 0;
    tail = format_bytes(static_cast<double>(snap.done)) + " / " +
           format_bytes(static_cast<double>(total)) + "  " + rate_text + "  ETA " +
           (rate > 0 ? format_duration(left / rate) : std::string("--:--"));

    // The name keeps at most a third of the line, its end being the part
    // that tells files apart.
    std::string name(snap.name);
    const std::size_t name_max = std::max<std::size_t>(8, width / 3);
    if (name.size() > name_max) name = "..." + name.substr(name.size() - (name_max - 3));
    head = name + " " + head;

    const std::size_t fixed = head.size() + tail.size() + 5;  // " [" "] " and the last column
    if (width > fixed + 5) {
      const std::size_t bar = std::min<std::size_t>(width - fixed, 40);
      const auto full = static_cast<std::size_t>(fraction * static_cast<double>(bar));
      std::string bar_text(full, '=');
      if (full < bar) bar_text += '>';
      bar_text.resize(bar, ' ');
      return head + " [" + bar_text + "] " + tail;
    }
    std::string line = head + " " + tail;
    if (line.size() >= width) line.resize(width - 1);
    return line;
  }
  std::string line = std::string(snap.name) + "  " + format_bytes(static_cast<double>(snap.done)) +
                     "  " + rate_text;
  if (width > 0 && line.size() >= width) line = "..." + line.substr(line.size() - (width - 4));
  return line;
}

progress_meter::progress_meter(std::string name, std::optional<std::uint64_t> total, bool terminal)
    : name_(std::move(name)),
      total_(total),
      terminal_(terminal),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - redraw_interval) {}  // the first update draws

void progress_meter::update(std::uint64_t done) {
  done_ = done;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < redraw_interval) return;
  last_ = now;
  draw(done);
}

void progress_meter::draw(std::uint64_t done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string line = render_progress({name_, done, total_, seconds}, terminal_width());
  // \r, the line, then erase whatever a longer earlier line left.
  write_stderr("\r" + line + (terminal_ ? "\033[K" : ""));
  drawn_ = true;
}

void progress_meter::finish() {
  if (finished_) return;
  finished_ = true;
  if (terminal_) {
    if (drawn_) write_stderr("\r\033[K");
    return;
  }
  draw(done_);
  write_stderr("\n");
}

}  // namespace taviksum
