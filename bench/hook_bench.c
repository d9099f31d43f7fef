/* The hook round trip, timed: the executable in hook mode with a permission request on its standard input,
   a listener that answers at once, the verdict printed - side by side in one run with a minimal C client
   doing the same exchange. Prints both medians and their ratio; the ratio shows at once whether the hook
   mode stays off the application's libraries (Qt Core alone costs about 3 times the C client).

   A third program, one that links Qt Core and does nothing, shows the floor that loading Qt Core sets.

   Usage: hook-bench EXECUTABLE C-CLIENT QT-CORE-FLOOR [RUNS] */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char request[] =
    "{\"session_id\":\"bench-session\",\"transcript_path\":\"/dev/null\",\"cwd\":\"/tmp/bench project\","
    "\"hook_event_name\":\"PermissionRequest\",\"permission_mode\":\"default\",\"tool_name\":\"Bash\","
    "\"tool_input\":{\"command\":\"ls -la /tmp\",\"description\":\"List the temporary folder\"}}";
static const char reply[] = "{\"stdout\":\"{\\\"hookSpecificOutput\\\":{\\\"decision\\\":{\\\"behavior\\\":"
                            "\\\"allow\\\"},\\\"hookEventName\\\":\\\"PermissionRequest\\\"}}\"}\n";
static const char verdict[] =
    "{\"hookSpecificOutput\":{\"decision\":{\"behavior\":\"allow\"},\"hookEventName\":\"PermissionRequest\"}}\n";

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The listener: a child process that reads each request line and answers at once. */
static pid_t startListener(const char* path)
{
    struct sockaddr_un address = {0};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    unlink(path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 16) != 0) {
        perror("listener");
        exit(1);
    }
    pid_t pid = fork();
    if (pid != 0) {
        close(fd);
        return pid;
    }
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int connection = accept(fd, NULL, NULL);
        if (connection < 0)
            continue;
        char buffer[65536];
        size_t got = 0;
        ssize_t n;
        while ((n = read(connection, buffer + got, sizeof buffer - got)) > 0) {
            got += (size_t)n;
            if (memchr(buffer, '\n', got))
                break;
        }
        send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
        close(connection);
    }
}

/* One run: the program with the request on standard input; the seconds until it exited, or -1 when it
   did not print the verdict (when one is expected). */
static double runOnce(char* const argv[], int expectVerdict)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const double start = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (write(in[1], request, sizeof request - 1) != (ssize_t)(sizeof request - 1))
        return -1;
    close(in[1]);
    char printed[4096];
    size_t got = 0;
    ssize_t n;
    while ((n = read(out[0], printed + got, sizeof printed - 1 - got)) > 0)
        got += (size_t)n;
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    const double elapsed = now() - start;
    printed[got] = 0;
    return !expectVerdict || strcmp(printed, verdict) == 0 ? elapsed : -1;
}

static int compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, compare);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s EXECUTABLE C-CLIENT QT-CORE-FLOOR [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? atoi(argv[4]) : 200;
    char folder[] = "/tmp/pallisor-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    char socketPath[128];
    snprintf(socketPath, sizeof socketPath, "%s/hook.sock", folder);
    const pid_t listener = startListener(socketPath);

    char* hook[] = {argv[1], "--pallisor-hook", "--socket", socketPath, NULL};
    char* client[] = {argv[2], socketPath, NULL};
    char* floor[] = {argv[3], NULL};
    double* hookTimes = calloc((size_t)runs, sizeof(double));
    double* clientTimes = calloc((size_t)runs, sizeof(double));
    double* floorTimes = calloc((size_t)runs, sizeof(double));
    int failures = 0;
    /* Warm the page cache first, then interleave so all three see the same machine. */
    runOnce(hook, 1);
    runOnce(client, 1);
    runOnce(floor, 0);
    for (int i = 0; i < runs; ++i) {
        hookTimes[i] = runOnce(hook, 1);
        clientTimes[i] = runOnce(client, 1);
        floorTimes[i] = runOnce(floor, 0);
        failures += (hookTimes[i] < 0) + (clientTimes[i] < 0) + (floorTimes[i] < 0);
    }
    kill(listener, SIGTERM);
    waitpid(listener, NULL, 0);
    unlink(socketPath);
    rmdir(folder);
    if (failures) {
        fprintf(stderr, "hook-bench: %d runs did not print the verdict\n", failures);
        return 1;
    }
    const double hookMedian = median(hookTimes, runs), clientMedian = median(clientTimes, runs);
    const double floorMedian = median(floorTimes, runs);
    printf("hook round trip, %d runs each, listener answering at once\n", runs);
    printf("  pallisor-bridge --pallisor-hook   median %.3f ms\n", hookMedian * 1e3);
    printf("  minimal C client                  median %.3f ms\n", clientMedian * 1e3);
    printf("  ratio                             %.2f\n", hookMedian / clientMedian);
    printf("  (floor: Qt Core loaded, no work   median %.3f ms, %.2f times the C client)\n", floorMedian * 1e3,
           floorMedian / clientMedian);
    return 0;
}
