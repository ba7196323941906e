/*
 * Runs a program and reports its peak memory and processor time.
 *
 *   molk_bench_spawn PROGRAM [ARG...]
 *
 * The program keeps this process's stdin, stdout and stderr. When it has ended, two lines
 * follow on stdout:
 *   molk_spawn_maxrss_kb=K   its ru_maxrss from wait4
 *   molk_spawn_cpu_ns=T      its user and system time
 * The exit status is the program's, or 128 + the signal that ended it.
 *
 * A forked child's ru_maxrss starts from what its parent held at the fork; this small
 * process stands between the benchmark, which grows as it runs, and each measured case.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 127;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) {
        perror("wait4");
        return 127;
    }
    const long long cpuNs = ((long long)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                            ((long long)usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    printf("molk_spawn_maxrss_kb=%ld\nmolk_spawn_cpu_ns=%lld\n", usage.ru_maxrss, cpuNs);
    fflush(stdout);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}
