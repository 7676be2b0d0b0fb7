#pragma once

#include <cerrno>
#include <exception>
#include <functional>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs fn in a forked child and gives the code it returned, or -1 when the
// child did not exit normally. For process-wide limits and identities that
// must not reach the test process itself; fn reports through its code only.
inline int RunInChild(const std::function<int()>& fn)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        int code = 127;
        try {
            code = fn();
        } catch (const std::exception&) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives up root in a child: the identity of the unprivileged "nobody".
inline bool DropToNobody()
{
    const uid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}
