// SPDX-License-Identifier: GPL-3.0-or-later
// peak_memory FILE PROGRAM [ARGUMENT...]: runs the program with the standard input, output
// and error given to this one, writes the peak resident memory of that process alone, in
// KiB, to FILE, and ends with its exit status. A process started straight from a large one
// counts the large one's pages in its own peak (it shares them until it replaces its image);
// started from this small one, it counts almost only its own.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_memory FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  if (child < 0) return 1;
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 1;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  if (fclose(out) != 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
