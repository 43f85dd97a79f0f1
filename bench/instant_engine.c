#define _GNU_SOURCE
/* Benchmark engine: ready at once. Listens on 127.0.0.1 (any free port), prints its readiness
 * line, serves a tiny page, and appends "<event> <CLOCK_MONOTONIC seconds> [detail]" lines to
 * engine.log beside its own executable ("start", "ready PORT", "request /path", "eof"). Leaves
 * on end-of-file on its standard input. ORVEL_BENCH_READY_DELAY_MS in its environment delays
 * the readiness line; ORVEL_BENCH_PORT names the port to take when it is free, as the real
 * engine takes its usual one. */
#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static FILE* log_file;

static void note(const char* event, const char* detail) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(log_file, "%s %.6f %s\n", event, (double)now.tv_sec + (double)now.tv_nsec / 1e9,
            detail);
    fflush(log_file);
}

int main(void) {
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started); /* its first instruction, near enough */
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 16);
    if (n <= 0)
        return 1;
    path[n] = 0;
    strcpy(strrchr(path, '/') + 1, "engine.log");
    log_file = fopen(path, "a");
    if (!log_file)
        return 1;
    fprintf(log_file, "start %.6f \n", (double)started.tv_sec + (double)started.tv_nsec / 1e9);

    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1; /* the last round's port may still be in TIME_WAIT */
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    const char* usual = getenv("ORVEL_BENCH_PORT");
    address.sin_port = htons(usual ? (uint16_t)atoi(usual) : 0);
    if (bind(server, (struct sockaddr*)&address, sizeof address)) {
        address.sin_port = 0;
        if (bind(server, (struct sockaddr*)&address, sizeof address))
            return 1;
    }
    socklen_t length = sizeof address;
    if (listen(server, 16) || getsockname(server, (struct sockaddr*)&address, &length))
        return 1;
    /* Readiness can be held back, to measure it apart from the web view's own start-up. */
    const char* delay = getenv("ORVEL_BENCH_READY_DELAY_MS");
    if (delay)
        usleep((useconds_t)atoi(delay) * 1000);
    printf("ORVELVT_READY {\"url\":\"http://127.0.0.1:%d/\"}\n", ntohs(address.sin_port));
    fflush(stdout);
    char port[8];
    snprintf(port, sizeof port, "%d", ntohs(address.sin_port));
    note("ready", port);

    static const char page[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 46\r\n"
        "Connection: close\r\n\r\n<!DOCTYPE html><title>x</title><h1>engine</h1>";
    struct pollfd fds[2] = {{.fd = server, .events = POLLIN}, {.fd = 0, .events = POLLIN}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents) {
            char buffer[256];
            if (read(0, buffer, sizeof buffer) <= 0) {
                note("eof", "");
                return 0;
            }
        }
        if (fds[0].revents & POLLIN) {
            int client = accept4(server, NULL, NULL, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char request[2048] = {0};
            ssize_t got = read(client, request, sizeof request - 1);
            if (got > 0) {
                char method[8] = "", target[1024] = "";
                sscanf(request, "%7s %1023s", method, target);
                note("request", target);
                if (write(client, page, sizeof page - 1) < 0)
                    note("write-failed", target);
            }
            close(client);
        }
    }
}
