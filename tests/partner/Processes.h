// Child processes for the partner tests: started with pipes, waited for with
// a deadline by the end of their output, never by sleeping.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace kestrane::testing {

struct Child {
    pid_t pid = -1;
    int output = -1;  // the read end of the child's standard output
    std::string text; // what it printed
    int status = -1;  // waitpid's
};

// Reads every child's output until each closes it, then reaps them. A child
// still running at the deadline is killed and fails the test.
inline void WaitForAll(std::vector<Child*> children, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<Child*> open = children;
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (const Child* child : open)
            fds.push_back({child->output, POLLIN, 0});
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = left.count() > 0 ? ::poll(fds.data(), fds.size(), static_cast<int>(left.count())) : 0;
        if (ready <= 0) {
            for (Child* child : open) {
                ADD_FAILURE() << "process " << child->pid << " did not finish within " << limit.count() << " s";
                ::kill(child->pid, SIGKILL);
                ::close(child->output);
                child->output = -1;
            }
            break;
        }
        std::vector<Child*> still;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Child* child = open[i];
            if (fds[i].revents == 0) {
                still.push_back(child);
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(child->output, buffer, sizeof buffer);
            if (got > 0) {
                child->text.append(buffer, static_cast<std::size_t>(got));
                still.push_back(child);
            } else {
                ::close(child->output);
                child->output = -1;
            }
        }
        open = still;
    }
    for (Child* child : children)
        ::waitpid(child->pid, &child->status, 0);
}

} // namespace kestrane::testing

namespace kestrane::testing {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the test's environment, its standard input empty, and
// collects both outputs; killed and failed after limit.
inline Ran RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds limit = std::chrono::seconds(60))
{
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Child child, errors;
    EXPECT_EQ(::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    child.output = out[0];
    errors.pid = child.pid;
    errors.output = err[0];
    WaitForAll({&child, &errors}, limit); // the second reaps nothing: the first did
    return {child.status, child.text, errors.text};
}

} // namespace kestrane::testing
