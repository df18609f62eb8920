// Test helper: runs a piece of code in a child process whose files cannot grow beyond a limit,
// as on a full disk: writes past it fail with EFBIG ("File too large") instead of raising
// SIGXFSZ. The child's answer comes back as its exit status.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// The body's result (0 to 255), or -1 when the child did not exit normally.
inline int with_file_size_limit(rlim_t limit, const std::function<int()>& body) {
    fflush(nullptr);  // nothing buffered is written twice
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(255);
        int result = body();
        fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
