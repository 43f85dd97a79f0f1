// Started by the launcher tests in place of the engine. Prints its argument count, working
// directory, one environment variable, its blocked and ignored signals and its open descriptors,
// writes to standard error, then waits for end-of-file on standard input and says so.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main(int argc, char**) {
    std::printf("argc=%d\n", argc);
    char cwd[4096];
    std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    const char* marker = std::getenv("FD_PROBE_MARKER");
    std::printf("env=%s\n", marker ? marker : "");
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::string(line).starts_with("SigBlk:") ||
                std::string(line).starts_with("SigIgn:"))
                std::printf("%s", line);
        std::fclose(status);
    }
    DIR* dir = opendir("/proc/self/fd");
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        (void)!readlink(link.c_str(), target, sizeof target - 1);
        std::printf("fd %s %s\n", entry->d_name, target);
    }
    closedir(dir);
    std::fprintf(stderr, "this goes nowhere\n");
    std::printf("waiting\n");
    std::fflush(stdout);
    char buffer[64];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        std::printf("data\n");
    std::printf(n == 0 ? "eof\n" : "error\n");
    std::fflush(stdout);
    if (std::getenv("FD_PROBE_IGNORE_EOF"))
        for (;;)
            pause();
    return 0;
}
