#include "common/key_pause.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace matrix {

namespace {

constexpr unsigned char kEscape = 0x1b;

// The signals that end a process by default and may arrive while the
// terminal is raw: from another process, or from a hang-up.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// What a signal handler needs to put the terminal back.
int g_terminal = -1;
termios g_saved_mode;
struct sigaction g_previous[std::size(kEndingSignals)];

void RestoreActions() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
}

// Puts the saved mode back, then lets the signal do what it would have done
// without us: it is re-raised under its previous action and delivered as
// soon as this handler returns.
void RestoreAndReraise(int signal_number) {
  const int saved_errno = errno;
  tcsetattr(g_terminal, TCSANOW, &g_saved_mode);
  RestoreActions();
  raise(signal_number);
  errno = saved_errno;
}

// One byte; false when the read fails or the terminal is gone.
bool ReadByte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t got = read(fd, &byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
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

}  // namespace

void WaitForKey(const char* keyboard_path) {
  const int fd = open(keyboard_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return;
  }

  g_terminal = fd;
  g_saved_mode = saved;
  struct sigaction restore {};
  restore.sa_handler = RestoreAndReraise;
  sigemptyset(&restore.sa_mask);
  for (const int s : kEndingSignals) sigaddset(&restore.sa_mask, s);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &restore, &g_previous[i]);

  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must still count.
  if (tcsetattr(fd, TCSANOW, &raw) == 0) {
    unsigned char key = 0;
    if (ReadByte(fd, key)) {
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 1;
      if (tcsetattr(fd, TCSANOW, &raw) == 0) ConsumeRestOfKey(fd, key);
    }
  }

  tcsetattr(fd, TCSANOW, &saved);
  RestoreActions();
  g_terminal = -1;
  close(fd);
}

}  // namespace matrix
