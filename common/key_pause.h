// The end-of-run pause: one key press read from the terminal itself, even
// when standard input comes from a file.
#pragma once

#include <string_view>

namespace matrix {

// Opens the terminal at `keyboard_path` (the controlling terminal,
// "/dev/tty"), switches it to raw input (no echo, no line editing, no signal
// keys) and waits for one key: any key that sends bytes ends the wait, and
// the rest of a multi-byte key sequence is read too, so nothing of it is left
// for the shell. Keys typed earlier are not discarded; one of them ends the
// wait at once. The terminal's mode is restored on every way out, including
// a signal that ends the process, which is then re-raised. Returns at once
// when there is no terminal or it cannot be read. A `hint` that is not
// empty is shown on the terminal while the pause waits and erased with
// spaces before the terminal is left, so the screen ends as it was; it
// must fit one row.
void WaitForKey(const char* keyboard_path, std::string_view hint = {});

}  // namespace matrix
