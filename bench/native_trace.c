/* A native trace of one run: the command is single-stepped under ptrace
   from its first instruction to its exit, on this processor, so that the
   code only a native run executes is in it (the C library's string
   functions of this processor's vector unit, simdjson's kernel chosen for
   it, which an emulator such as valgrind chooses differently). Prints each
   address in [LOW, HIGH) the run executed, once, in the order first met, in
   hexadecimal. Standard input comes from PAYLOAD; output is discarded.
   Usage: native_trace LOW HIGH PAYLOAD COMMAND [ARGS...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: native_trace LOW HIGH PAYLOAD COMMAND [ARGS...]\n");
    return 64;
  }
  const uint64_t low = strtoull(argv[1], NULL, 16);
  const uint64_t high = strtoull(argv[2], NULL, 16);
  if (high <= low) return 64;
  unsigned char* seen = calloc((size_t)(high - low), 1);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(argv[3], O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0); /* stopped at the exec */
  unsigned long steps = 0;
  while (WIFSTOPPED(status)) {
    struct user_regs_struct regs;
    ptrace(PTRACE_GETREGS, child, NULL, &regs);
    const uint64_t at = regs.rip;
    if (at >= low && at < high && !seen[at - low]) {
      seen[at - low] = 1;
      printf("%llx\n", (unsigned long long)at);
    }
    ++steps;
    ptrace(PTRACE_SINGLESTEP, child, NULL, NULL);
    waitpid(child, &status, 0);
  }
  fprintf(stderr, "%lu instructions stepped\n", steps);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
