#include "invert/inversion_dialogue.h"

#include <memory>
#include <string>

#include "common/memory_room.h"
#include "invert/inverse.h"

namespace matrix {

int RunInversion(Console& console) { return RunInversion(console, nullptr); }

int RunInversion(Console& console, const RemoteThreads* remote) {
  const int n = console.ReadCount("Number of rows: ");
  if (n < 1) return console.RefuseCount("the number of rows");
  RefuseWhatCannotFit({{n, n}});
  const Matrix a = console.ReadMatrix(n, n);
  // Written first, so a long computation shows the header meanwhile.
  console.WriteResultHeader();
  Matrix r;
  {
    WorkProgress progress;
    const std::string doing = "matinv: inverting " + std::to_string(n) + "x" + std::to_string(n);
    const ProgressLine line = console.ShowProgress(doing, progress);
    // A job across machines is watched in its log, where a line cannot be
    // redrawn.
    const std::unique_ptr<ProgressLog> log = remote == nullptr ? nullptr : console.LogProgress(doing, progress);
    r = Inverse(a, &progress, remote);
  }
  if (r.Count() == 0) {
    console.Write("Noninvertital!!!\n");
  } else {
    console.PrintMatrix(r, n, "|  ", "  |\n");
  }
  console.WaitForKey();
  return Console::kCompleted;
}

}  // namespace matrix
