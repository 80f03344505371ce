// Permission cases under root: the tests run as root in CI, where permissions do not apply.
#pragma once

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltrane::testing {

// Runs check as an ordinary user: in a child process that gives up root for nobody when the tests run as root (as
// in CI), so permissions apply; the result is the child's exit status. Files the check needs must be reachable by
// nobody.
inline bool asOrdinaryUser(const std::function<bool()> &check)
{
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace veltrane::testing
