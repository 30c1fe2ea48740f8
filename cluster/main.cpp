/*
 * Starts MPI with full threading, then splits by rank: rank 0 runs the dialogue with the other
 * processes' threads at hand, while every other rank serves minors until told to end.
 */
#include <mpi.h>

#include <cstdio>

#include "cluster/cluster_threads.h"
#include "common/program_run.h"
#include "invert/inversion_dialogue.h"

namespace {

const matrix::RemoteThreads* remote = nullptr;

int Dialogue(matrix::Console& console) { return matrix::RunInversion(console, remote); }

}  // namespace

// The first process of the job holds matinv's dialogue on the standard
// streams; the others serve its minors.
int main(int argc, char** argv) {
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS) {
    std::fputs("matinv: MPI could not be started\n", stderr);
    return 1;
  }
  if (provided < MPI_THREAD_MULTIPLE) {
    std::fputs("matinv: this MPI cannot pass messages from several threads at once\n", stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    matrix::ServeMinors();
    MPI_Finalize();
    return 0;
  }
  int status = 0;
  {
    // Scoped to end before MPI_Finalize: the destructor joins the listening thread and frees its
    // communicators, which needs MPI still running.
    matrix::ClusterThreads cluster;
    remote = &cluster.Remote();
    status = matrix::RunOnStandardStreams("matinv", Dialogue);
    // Without this the other ranks would wait in ServeMinors forever.
    cluster.End();
  }
  MPI_Finalize();
  return status;
}
