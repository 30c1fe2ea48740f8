#include "common/progress_line.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace matrix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(250);
// Room for the longest line, well inside 80 columns.
constexpr std::size_t kWidth = 72;

// The signals that end a program at the terminal: the line goes first.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// What the handler needs to erase the line.
std::atomic<int> g_fd{-1};
std::atomic<std::size_t> g_shown{0};
struct sigaction g_previous[std::size(kEndingSignals)];

void Erase(int fd, std::size_t length) {
  char text[kWidth + 2];
  text[0] = '\r';
  for (std::size_t i = 1; i <= length; ++i) text[i] = ' ';
  text[length + 1] = '\r';
  [[maybe_unused]] const ssize_t ignored = write(fd, text, length + 2);
}

void RestoreActions() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
}

// Erases the line, then lets the signal do what it would have done: it is
// re-raised under its previous action and delivered when this returns.
void EraseAndReraise(int signal_number) {
  const int saved_errno = errno;
  const int fd = g_fd;
  if (fd >= 0) Erase(fd, g_shown);
  RestoreActions();
  raise(signal_number);
  errno = saved_errno;
}

// "about 7 s", "about 3 min", "about 2 h".
std::string Duration(double seconds) {
  const double whole = std::ceil(seconds);
  char text[32];
  if (whole < 90) {
    std::snprintf(text, sizeof text, "about %.0f s", whole < 1 ? 1 : whole);
  } else if (whole < 90 * 60) {
    std::snprintf(text, sizeof text, "about %.0f min", std::ceil(whole / 60));
  } else {
    std::snprintf(text, sizeof text, "about %.0f h", std::ceil(whole / 3600));
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::string_view doing, const WorkProgress& progress)
    : fd_(fd), doing_(doing.substr(0, kWidth / 2)), progress_(progress) {
  if (isatty(fd) == 1) drawer_ = std::thread([this] { Show(); });
}

ProgressLine::~ProgressLine() {
  if (!drawer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  wake_.notify_one();
  drawer_.join();
}

void ProgressLine::Show() {
  const Clock::time_point start = Clock::now();
  std::unique_lock<std::mutex> hold(lock_);
  if (wake_.wait_until(hold, start + kQuietStart, [this] { return finished_; })) return;

  struct sigaction erase {};
  erase.sa_handler = EraseAndReraise;
  sigemptyset(&erase.sa_mask);
  for (const int s : kEndingSignals) sigaddset(&erase.sa_mask, s);
  g_fd = fd_;
  g_shown = 0;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &erase, &g_previous[i]);
  do {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double left = progress_.SecondsLeft(elapsed);
    std::string text = "\r" + doing_;
    if (left >= 0) {
      const auto share = static_cast<int>(std::floor(100 * elapsed / (elapsed + left)));
      text += ", " + std::to_string(share < 99 ? share : 99) + "% done, " + Duration(left) + " left";
    }
    const std::size_t length = text.size() - 1;
    // Spaces over what is left of a longer line before it.
    if (length < g_shown) text.append(g_shown - length, ' ');
    [[maybe_unused]] const ssize_t ignored = write(fd_, text.data(), text.size());
    if (length > g_shown) g_shown = length;
  } while (!wake_.wait_for(hold, kRedraw, [this] { return finished_; }));
  Erase(fd_, g_shown);
  RestoreActions();
  g_fd = -1;
}

}  // namespace matrix
