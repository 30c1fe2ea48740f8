// Every printed digit depends on each operation on doubles being rounded to
// double on its own. A compiler that evaluates in wider registers (the x87
// unit of 32-bit x86 by default) would print other digits, so such a build
// must not exist; every file that computes includes this.
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "floating-point expressions must be evaluated in their own type: on 32-bit x86 build with "
              "-msse2 -mfpmath=sse");
