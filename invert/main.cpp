#include <unistd.h>

#include "common/console.h"
#include "invert/inversion_dialogue.h"

int main() {
  matrix::Console console(STDIN_FILENO, STDOUT_FILENO, "/dev/tty");
  return console.Finish(matrix::RunInversion(console));
}
