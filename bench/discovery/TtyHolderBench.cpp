// What the check for another program's hold on a bridge's tty costs a
// discovery run. An idle run asks about no bridge (each is open here or was
// let go here), so it walks no process; a bridge that is neither walks every
// process's descriptors once per run. Timed with the processes already on the
// machine and with 500 more sleeping ones, each with 17 descriptors, four of
// them on /dev; the bridge's tty is a pseudo-terminal nobody holds, so every
// walk goes to the end.

#include <TtyHolderCheck.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ORV;
namespace fs = std::filesystem;

namespace {

constexpr int SleepingProcesses = 500;
constexpr int DevDescriptors = 4;
constexpr int Pipes = 5;
constexpr int Rounds = 21;

size_t ProcessCount()
{
    size_t count = 0;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc))
            count += std::all_of(entry->d_name, entry->d_name + std::strlen(entry->d_name),
                                 [](char c) { return c >= '0' && c <= '9'; });
        closedir(proc);
    }
    return count;
}

// Median milliseconds of one check of the given bridges.
double MedianMs(const TtyHolderCheck& check, const std::vector<std::string>& bridges)
{
    std::vector<double> times;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<bool> held = check.HeldOpen(bridges);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (std::find(held.begin(), held.end(), true) != held.end()) {
            std::fprintf(stderr, "the unheld tty was found held\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

pid_t StartSleeper()
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int i = 0; i < DevDescriptors; ++i)
        open("/dev/null", O_RDONLY);
    for (int i = 0; i < Pipes; ++i) {
        int ends[2];
        if (pipe(ends) != 0)
            break;
    }
    for (;;)
        pause();
}

} // namespace

int main()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    struct stat port = {};
    if (stat(ptsname(master), &port) != 0) {
        std::fprintf(stderr, "cannot stat %s\n", ptsname(master));
        return 1;
    }
    std::string folder = (fs::temp_directory_path() / "orv-tty-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const fs::path tty = fs::path(folder) / "bus/usb/devices/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0";
    fs::create_directories(tty);
    std::ofstream(tty / "dev") << major(port.st_rdev) << ":" << minor(port.st_rdev) << "\n";
    TtyHolderCheck::Roots roots;
    roots.sys = folder;
    const TtyHolderCheck check(roots);

    std::printf("idle run, no bridge to ask about: %.4f ms\n", MedianMs(check, {}));
    std::printf("processes: %4zu  one bridge with a free tty: %6.2f ms\n", ProcessCount(), MedianMs(check, {"1-1"}));
    std::fflush(stdout);

    std::vector<pid_t> sleepers;
    for (int i = 0; i < SleepingProcesses; ++i) {
        const pid_t pid = StartSleeper();
        if (pid < 0)
            break;
        sleepers.push_back(pid);
    }
    // Let every sleeper open its descriptors before the walk meets it.
    usleep(500 * 1000);
    std::printf("processes: %4zu  one bridge with a free tty: %6.2f ms  (%zu sleeping started)\n", ProcessCount(),
                MedianMs(check, {"1-1"}), sleepers.size());

    for (const pid_t pid : sleepers)
        kill(pid, SIGKILL);
    for (const pid_t pid : sleepers)
        waitpid(pid, nullptr, 0);
    fs::remove_all(folder);
    close(master);
    return sleepers.size() == static_cast<size_t>(SleepingProcesses) ? 0 : 1;
}
