/* Times whole-process runs of two commands, interleaved in pairs so that
   both see the same machine load, the order within each pair drawn at
   random (a fixed seed, so that runs of the script compare): whichever runs
   second in a pair finds the page cache warmed by the first, and a fixed
   order would give that to one of them every time. Each run gets its payload file on
   standard input, output discarded. Prints, for A then B, the median and
   90th percentile wall time in milliseconds, the largest peak resident set
   size in KiB and the median count of minor page faults.
   Usage: interleave REPS PAYLOAD_A COMMAND_A [ARGS...] -- PAYLOAD_B COMMAND_B [ARGS...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* One run; returns milliseconds, the peak RSS in KiB through `rss` and the
   minor page faults through `faults`. */
static double runOnce(const char* payload, char** command, long* rss, double* faults) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(payload, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", command[0]);
    exit(1);
  }
  if (usage.ru_maxrss > *rss) *rss = usage.ru_maxrss;
  *faults = (double)usage.ru_minflt;
  return (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
}

int main(int argc, char** argv) {
  int split = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) split = i;
  }
  if (argc < 6 || split < 4 || split > argc - 3) {
    fprintf(stderr, "usage: interleave REPS PAYLOAD_A COMMAND_A [ARGS...] -- PAYLOAD_B COMMAND_B [ARGS...]\n");
    return 64;
  }
  argv[split] = NULL;
  const int reps = atoi(argv[1]);
  double* times[2] = {calloc((size_t)reps, sizeof(double)), calloc((size_t)reps, sizeof(double))};
  double* faults[2] = {calloc((size_t)reps, sizeof(double)), calloc((size_t)reps, sizeof(double))};
  long rss[2] = {0, 0};
  char* payload[2] = {argv[2], argv[split + 1]};
  char** command[2] = {argv + 3, argv + split + 2};
  srand(20261221);
  for (int i = 0; i < reps; ++i) {
    const int first = rand() % 2;
    for (int step = 0; step < 2; ++step) {
      const int which = step == 0 ? first : 1 - first;
      times[which][i] = runOnce(payload[which], command[which], &rss[which], &faults[which][i]);
    }
  }
  for (int which = 0; which < 2; ++which) {
    qsort(times[which], (size_t)reps, sizeof(double), compare);
    qsort(faults[which], (size_t)reps, sizeof(double), compare);
    printf("%.3f %.3f %ld %.0f%s", times[which][reps / 2], times[which][(reps * 9) / 10], rss[which],
           faults[which][reps / 2], which == 0 ? " " : "\n");
  }
  return 0;
}
