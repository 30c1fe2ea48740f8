#include "common/progress_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace matrix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(250);
// The longest `doing` shown, and room for the longest line made of it.
constexpr std::size_t kMaxDoing = 36;
constexpr std::size_t kMaxLine = kMaxDoing + 48;

// The signals that end a program at the terminal, and the one that stops
// it from the keyboard: the line goes first.
constexpr int kHandledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP};

// What the handlers share with the drawing thread. They only note the
// signal and wake the thread, which erases the line and then lets the
// signal do what it would have done, so the terminal is only ever written
// from that one thread.
std::atomic<int> g_noted{0};
std::atomic<int> g_wake{-1};
struct sigaction g_previous[std::size(kHandledSignals)];

void Note(int signal_number) {
  const int saved_errno = errno;
  g_noted = signal_number;
  const int fd = g_wake;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(fd, "s", 1);
  }
  errno = saved_errno;
}

void InstallNotes() {
  struct sigaction note {};
  note.sa_handler = Note;
  sigemptyset(&note.sa_mask);
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) sigaction(kHandledSignals[i], &note, &g_previous[i]);
}

void RestoreActions() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) sigaction(kHandledSignals[i], &g_previous[i], nullptr);
}

// The terminal's width in columns; one that does not say, a serial line or
// a pseudo-terminal nobody sized, is taken to have 80, as pv and wget do.
std::size_t Columns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// A terminal that cannot move its cursor, as an editor's shell buffer, would
// show the line's control sequences as text.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

int ShareDone(double elapsed, double left) {
  const auto share = static_cast<int>(std::floor(100 * elapsed / (elapsed + left)));
  return share < 99 ? share : 99;
}

std::string TimeLeftText(double seconds) {
  constexpr double kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour, kYear = 365.25 * kDay;
  const double whole = std::ceil(seconds);
  char text[40];
  if (whole < 90) {
    std::snprintf(text, sizeof text, "about %.0f s", whole < 1 ? 1 : whole);
  } else if (whole < 90 * kMinute) {
    std::snprintf(text, sizeof text, "about %.0f min", std::ceil(whole / kMinute));
  } else if (whole < 48 * kHour) {
    std::snprintf(text, sizeof text, "about %.0f h", std::ceil(whole / kHour));
  } else if (whole < 2 * kYear) {
    std::snprintf(text, sizeof text, "about %.0f days", std::ceil(whole / kDay));
  } else if (whole < 100 * kYear) {
    std::snprintf(text, sizeof text, "about %.0f years", std::ceil(whole / kYear));
  } else {
    return "more than a century";
  }
  return text;
}

ProgressLine::ProgressLine(int fd, std::string_view doing, const WorkProgress& progress)
    : fd_(fd), doing_(doing.substr(0, kMaxDoing)), progress_(progress) {
  if (isatty(fd) != 1 || DumbTerminal() || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  drawer_ = std::thread([this] { Show(); });
}

ProgressLine::~ProgressLine() {
  if (drawer_.joinable()) {
    finished_ = true;
    [[maybe_unused]] const ssize_t ignored = write(wake_[1], "f", 1);
    drawer_.join();
  }
  if (wake_[0] >= 0) {
    close(wake_[0]);
    close(wake_[1]);
  }
}

bool ProgressLine::Sleep(int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (finished_) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready = {wake_[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left) + 1) > 0) {
      char drained[16];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      if (finished_) return true;
      if (g_noted != 0) return false;
    }
  }
}

// A terminal that is not the process's controlling one has no foreground
// the process could leave.
bool ProgressLine::InForeground() const {
  const pid_t group = tcgetpgrp(fd_);
  return group == getpgrp() || (group < 0 && errno == ENOTTY);
}

// The cursor is left at the row's start, not after the text: a terminal
// made narrower than the line may rewrap it onto more rows, and keeps the
// cursor where the line begins. Erasing from after the text to the end of
// the screen then takes whatever the rewrapping moved below, and whatever
// was echoed there, such as ^C or ^Z.
void ProgressLine::Replace(std::string_view text) {
  if (text.empty() && !drawn_) return;
  constexpr std::string_view kEraseBelow = "\033[J";
  char out[2 + kMaxLine + kEraseBelow.size()];
  std::size_t n = 0;
  out[n++] = '\r';
  if (!text.empty()) std::memcpy(out + n, text.data(), text.size());
  n += text.size();
  std::memcpy(out + n, kEraseBelow.data(), kEraseBelow.size());
  n += kEraseBelow.size();
  out[n++] = '\r';
  [[maybe_unused]] const ssize_t ignored = write(fd_, out, n);
  drawn_ = !text.empty();
}

void ProgressLine::Draw(double elapsed) {
  // In the background the terminal belongs to another job; a write there
  // could stop the process.
  if (!InForeground()) return;
  const std::size_t room = Columns(fd_) - 1;
  // The whole line, then without the estimate, then `doing` alone.
  char line[kMaxLine + 1];
  std::size_t lengths[3] = {doing_.size(), doing_.size(), doing_.size()};
  std::memcpy(line, doing_.data(), doing_.size());
  const double left = progress_.SecondsLeft(elapsed);
  if (left >= 0) {
    const int share_length =
        std::snprintf(line + doing_.size(), sizeof line - doing_.size(), ", %d%% done", ShareDone(elapsed, left));
    lengths[1] = doing_.size() + static_cast<std::size_t>(std::max(share_length, 0));
    const std::string estimate = TimeLeftText(left);
    const int estimate_length =
        std::snprintf(line + lengths[1], sizeof line - lengths[1], ", %s left", estimate.c_str());
    lengths[0] = lengths[1] + static_cast<std::size_t>(std::max(estimate_length, 0));
  }
  std::size_t length = 0;
  for (const std::size_t candidate : lengths) {
    if (candidate <= room) {
      length = candidate;
      break;
    }
  }
  Replace({line, length});
}

void ProgressLine::Show() {
  const Clock::time_point start = Clock::now();
  if (Sleep(static_cast<int>(std::chrono::milliseconds(kQuietStart).count()))) return;
  g_noted = 0;
  g_wake = wake_[1];
  InstallNotes();
  for (;;) {
    const int noted = g_noted.exchange(0);
    if (noted != 0) {
      // A signal typed at the terminal, ^C or ^Z, has been echoed on the
      // line's row; it goes with the line.
      if (InForeground()) Replace({});
      // Under its previous action, the signal ends the process, or stops
      // it until it is continued here.
      RestoreActions();
      raise(noted);
      InstallNotes();
    }
    if (finished_) break;
    Draw(std::chrono::duration<double>(Clock::now() - start).count());
    if (Sleep(static_cast<int>(kRedraw.count()))) break;
  }
  if (InForeground()) Replace({});
  RestoreActions();
  g_wake = -1;
  // One that came as the line finished still has its way.
  const int noted = g_noted.exchange(0);
  if (noted != 0) raise(noted);
}

}  // namespace matrix
