/*
 * Passes the multiplication dialogue to a runner whose return value becomes the exit status.
 */
#include "common/program_run.h"
#include "multiply/multiplication_dialogue.h"

int main() { return matrix::RunOnStandardStreams("matmul", matrix::RunMultiplication); }
