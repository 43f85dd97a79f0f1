/* Reference for the engine-start benchmark: the least a program can do before its engine
 * runs. At its first line it starts the engine given as its argument, on pipes like the
 * shell's, then waits for the engine's first line and for end-of-file on its own standard
 * input before closing the engine's.
 *   spawn_floor ENGINE */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) || pipe2(output, O_CLOEXEC))
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    pid_t pid;
    char* engine_argv[] = {argv[1], NULL};
    if (posix_spawn(&pid, argv[1], &actions, NULL, engine_argv, environ))
        return 1;
    close(output[1]);
    char buffer[4096];
    (void)!read(output[0], buffer, sizeof buffer);
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
