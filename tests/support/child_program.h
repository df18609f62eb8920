// tests/support/child_program: runs a test's demo program as a child process, as a user would
// start it, and keeps what it printed.
//
//     child_program_run run = run_child_program(DEMO, {{"DISPLAY", ":7"}},
//         [](const std::string& line) { return line == "ready"; },
//         [] { ...keys, clicks...; });
//     EXPECT_TRUE(run.has("event: key down char 97"));
//
// `is_ready` sees every line of the standard output as it comes; `when_ready` runs once it
// said yes. The child gets 20 s to be ready and 20 s more to end, then it is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/clock.h"

struct child_program_run {
    int status = -1;  // exit status, or -1 when it had to be killed
    double elapsed_ms = 0;
    std::vector<std::string> out;  // the standard output, a line each
    std::string err;               // the standard error, when it was kept
    size_t index_of(const std::string& line) const {
        return size_t(std::find(out.begin(), out.end(), line) - out.begin());
    }
    bool has(const std::string& line) const { return index_of(line) < out.size(); }
};

// `environment` changes the child's (a null value unsets the variable); with `keep_err` the
// child's standard error is collected, otherwise it goes to the test's own.
inline child_program_run run_child_program(
    const char* program, const std::vector<std::pair<const char*, const char*>>& environment,
    const std::function<bool(const std::string&)>& is_ready, const std::function<void()>& when_ready,
    bool keep_err = true) {
    int out_pipe[2], err_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) return {};
    if (keep_err && pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return {};
    }
    const double began = clock_get_time();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd >= 0) close(fd);
        return {};
    }
    if (pid == 0) {
        for (const auto& [name, value] : environment) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        if (keep_err) {
            dup2(err_pipe[1], 2);
            close(err_pipe[0]);
        }
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    if (keep_err) close(err_pipe[1]);

    child_program_run run;
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false, closed = false;
    std::thread out_reader([&] {
        std::string line;
        char c;
        while (read(out_pipe[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::lock_guard lock(mutex);
            if (!ready && is_ready && is_ready(line)) ready = true;
            run.out.push_back(line);
            line.clear();
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    });
    std::thread err_reader;
    if (keep_err) {
        err_reader = std::thread([&] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, size_t(n));
        });
    }

    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready || closed; });
    }
    if (ready && when_ready) when_ready();

    int status = 0;
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {  // 20 s at most
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    out_reader.join();
    close(out_pipe[0]);
    if (keep_err) {
        err_reader.join();
        close(err_pipe[0]);
    }
    run.elapsed_ms = clock_get_time() - began;
    run.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
