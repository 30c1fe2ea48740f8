/*
 * Hands the inversion dialogue to the shared runner and exits with the status it returns.
 */
#include "common/program_run.h"
#include "invert/inversion_dialogue.h"

int main() { return matrix::RunOnStandardStreams("matinv", matrix::RunInversion); }
