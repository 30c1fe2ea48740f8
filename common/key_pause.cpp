#include "common/key_pause.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

namespace matrix {

namespace {

constexpr unsigned char kEscape = 0x1b;

// The signals that end a process by default and may arrive while the
// terminal is raw: from another process, or from a hang-up.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// The signals that stop a process by default: the pause puts the terminal
// back before it stops, and sets it raw again once continued.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the signal handlers share with the pause: the terminal, its mode,
// and what erases the hint shown there, if any.
int g_terminal = -1;
termios g_saved_mode;
char g_erase[128];
std::size_t g_erase_length = 0;
volatile sig_atomic_t g_stop_signal = 0;
struct sigaction g_previous_ending[std::size(kEndingSignals)];
struct sigaction g_previous_stop[std::size(kStopSignals)];

void RestoreEndingActions() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &g_previous_ending[i], nullptr);
  }
}

void RestoreStopActions() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous_stop[i], nullptr);
}

// Puts the saved mode back, then lets the signal do what it would have done
// without us: it is re-raised under its previous action and delivered as
// soon as this handler returns.
// Writes spaces over the hint, if one is shown: safe in a signal handler.
void Erase() {
  if (g_erase_length == 0) return;
  [[maybe_unused]] const ssize_t ignored = write(g_terminal, g_erase, g_erase_length);
}

void RestoreAndReraise(int signal_number) {
  const int saved_errno = errno;
  Erase();
  tcsetattr(g_terminal, TCSANOW, &g_saved_mode);
  RestoreEndingActions();
  RestoreStopActions();
  raise(signal_number);
  errno = saved_errno;
}

// Only notes the stop: the read it interrupts returns, and the pause puts
// the terminal back and stops from its own flow, where that is safe.
void NoteStop(int signal_number) { g_stop_signal = signal_number; }

void InstallActions(const struct sigaction& action, const int* signals, std::size_t count, struct sigaction* previous) {
  for (std::size_t i = 0; i < count; ++i) sigaction(signals[i], &action, &previous[i]);
}

// One byte; false when the read fails, the terminal is gone, or a stop
// signal came.
bool ReadByte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR && g_stop_signal == 0) continue;
    return false;
  }
}

// Reads what is left of a key that sent more than one byte: an escape
// sequence (arrows, function keys, Alt with a key) or a UTF-8 character.
// The terminal has been set to give up on a byte after a tenth of a second,
// so a lone Escape key is not held up.
void ConsumeRestOfKey(int fd, unsigned char first) {
  unsigned char byte = 0;
  if (first == kEscape) {
    if (!ReadByte(fd, byte)) return;
    if (byte == '[' || byte == 'O') {
      const bool csi = byte == '[';
      if (!ReadByte(fd, byte)) return;
      // The Linux console's F1-F5 send ESC [ [ and one letter.
      if (csi && byte == '[') {
        ReadByte(fd, byte);
        return;
      }
      // Parameters and intermediates run until a final byte.
      while (byte < 0x40 || byte > 0x7e) {
        if (!ReadByte(fd, byte)) return;
      }
      return;
    }
    first = byte;  // Alt with a key: the key's own bytes follow the escape
  }
  int continuation = 0;
  if (first >= 0xf0 && first <= 0xf7) {
    continuation = 3;
  } else if (first >= 0xe0 && first <= 0xef) {
    continuation = 2;
  } else if (first >= 0xc0 && first <= 0xdf) {
    continuation = 1;
  }
  while (continuation-- > 0 && ReadByte(fd, byte)) {
  }
}

// How one wait at the terminal ended.
struct Wait {
  bool raw = false;  // the terminal was switched to raw input
  bool key = false;  // a key was read
};

// Waits for the first byte of a key with the stop signals let through;
// false when one of them came or the terminal failed.
bool ReadFirstByte(int fd, unsigned char& byte, const sigset_t& unblocked) {
  while (g_stop_signal == 0) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd, &ready);
    if (pselect(fd + 1, &ready, nullptr, nullptr, nullptr, &unblocked) >= 0) return ReadByte(fd, byte);
    if (errno != EINTR) return false;
  }
  return false;
}

// Switches the terminal to raw input and reads one key. SIGTTOU keeps its
// own action while the mode is set, so that a process in the background is
// stopped there by the system until it is in the foreground, as any
// background program that sets the terminal's mode is. From then on the
// stop signals are held back, and let through only while the pause waits
// for the first byte, where their handler notes them; one that comes later
// is delivered once the terminal is back as it was.
Wait AwaitKey(int fd, const termios& saved, const sigset_t& unblocked, std::string_view hint) {
  Wait wait;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must still count.
  wait.raw = tcsetattr(fd, TCSANOW, &raw) == 0;
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : kStopSignals) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  struct sigaction note {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  InstallActions(note, kStopSignals, std::size(kStopSignals), g_previous_stop);
  if (!wait.raw) return wait;
  if (!hint.empty()) {
    std::string shown(1, '\r');
    shown += hint;
    [[maybe_unused]] const ssize_t ignored = write(fd, shown.data(), shown.size());
    g_erase_length = std::min(hint.size(), sizeof g_erase - 2) + 2;
    std::memset(g_erase, ' ', g_erase_length);
    g_erase[0] = g_erase[g_erase_length - 1] = '\r';
  }
  unsigned char key = 0;
  wait.key = ReadFirstByte(fd, key, unblocked);
  if (wait.key) {
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) ConsumeRestOfKey(fd, key);
  }
  return wait;
}

}  // namespace

void WaitForKey(const char* keyboard_path, std::string_view hint) {
  sigset_t unblocked;
  sigset_t keyboard_stops;
  sigemptyset(&keyboard_stops);
  sigaddset(&keyboard_stops, SIGTSTP);
  sigaddset(&keyboard_stops, SIGTTIN);
  for (;;) {
    const int fd = open(keyboard_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
      close(fd);
      return;
    }
    // Until the pause's own handlers are in place a stop from the keyboard
    // waits, so that it never finds the terminal raw.
    pthread_sigmask(SIG_BLOCK, &keyboard_stops, &unblocked);
    g_terminal = fd;
    g_saved_mode = saved;
    g_stop_signal = 0;
    struct sigaction restore {};
    restore.sa_handler = RestoreAndReraise;
    sigemptyset(&restore.sa_mask);
    for (const int s : kEndingSignals) sigaddset(&restore.sa_mask, s);
    InstallActions(restore, kEndingSignals, std::size(kEndingSignals), g_previous_ending);

    const Wait wait = AwaitKey(fd, saved, unblocked, hint);

    Erase();
    g_erase_length = 0;
    if (wait.raw) tcsetattr(fd, TCSANOW, &saved);
    RestoreStopActions();
    RestoreEndingActions();
    g_terminal = -1;
    close(fd);
    // A stop held back is delivered here, under its own action.
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    const int stop = g_stop_signal;
    if (stop == 0) return;
    // A stop noted while waiting: stopped with the terminal as it was, and
    // once continued the pause begins again.
    kill(getpid(), stop);
  }
}

}  // namespace matrix
