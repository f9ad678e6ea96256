/* Times whole-process runs: starts the command REPS times, each with the
   payload file on standard input and output discarded, and prints the
   median and 90th percentile wall time in milliseconds. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: process_bench REPS PAYLOAD COMMAND [ARGS...]\n");
    return 64;
  }
  const int reps = atoi(argv[1]);
  double* times = calloc((size_t)reps, sizeof *times);
  for (int i = 0; i < reps; ++i) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(argv[2], O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "run %d failed\n", i);
      return 1;
    }
    times[i] = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
  }
  qsort(times, (size_t)reps, sizeof *times, compare);
  printf("%.3f %.3f\n", times[reps / 2], times[(reps * 9) / 10]);
  free(times);
  return 0;
}
