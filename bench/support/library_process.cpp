/*
 * Runs the library program as a child process. In start, the child clears its signal mask and ties
 * its life to the parent. It then sends its output to a file, closes inherited descriptors and
 * execs with an environment rebuilt from the parent's. running polls waitpid without blocking and
 * records how the child ended; stop and killNow check it first, so a child already reaped is not
 * waited on again. The destructor calls stop, which sends SIGTERM and then SIGKILL once its
 * patience runs out.
 */
#include "support/library_process.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {
// Drops any inherited IPLIB_ROOT and IPLIB_LOOPBACK_ONLY, so the values appended below are the
// only ones the child sees. An IPLIB_CONSOLE_PORT that is already set is passed on unchanged.
std::vector<std::string> childEnvironment(const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("IPLIB_ROOT=") || entry.starts_with("IPLIB_LOOPBACK_ONLY=")) continue;
        env.emplace_back(entry);
    }
    env.push_back("IPLIB_ROOT=" + root);
    env.push_back("IPLIB_LOOPBACK_ONLY=1");
    // The console on a free port, so that a run beside a demo (port 8024) keeps its console.
    if (!std::getenv("IPLIB_CONSOLE_PORT")) env.push_back("IPLIB_CONSOLE_PORT=0");
    return env;
}

// The pointers point into texts, so those strings must stay alive and unchanged until execve. The
// trailing null ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}
}  // namespace

bool LibraryProcess::start(const std::string& program, const std::string& root, const std::string& outputFile,
                           std::string* error, std::uint64_t openFilesLimit) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (running()) return fail("already started");
    std::vector<std::string> args{program, "-MUL"};
    std::vector<std::string> env = childEnvironment(root);
    // Built before fork, because the child must not allocate memory between fork and exec.
    auto argv = pointers(args);
    auto envp = pointers(env);
    // O_CLOEXEC keeps this descriptor out of the exec'd program. The child's dup2 copies onto 1
    // and 2 do not carry the flag, so output still reaches the file.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("cannot open " + outputFile + ": " + std::strerror(errno));
    // Recorded before fork so the child can tell that the parent died before prctl took effect:
    // getppid then no longer matches.
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out);
        return fail(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to exec. The benchmark blocks its stop
        // signals; the library must get them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // The benchmark's own sockets (the simulated terminals' listeners and links) must
        // not live on in the library: it would hold them open, and count them as its own.
        ::close_range(3, ~0U, 0);
        if (openFilesLimit > 0) {
            const rlimit limit{openFilesLimit, openFilesLimit};
            // Exits with 126, unlike the 127 of a failed exec, so a refused limit can be told
            // apart in exitText.
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(out);
    pid_ = child;
    ended_ = false;
    exitText_.clear();
    outputFile_ = outputFile;
    return true;
}

void LibraryProcess::noteExit(int status) {
    ended_ = true;
    if (WIFEXITED(status))
        exitText_ = "exited with code " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitText_ = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                    strsignal(WTERMSIG(status)) + ")";
    else
        exitText_ = "ended";
}

bool LibraryProcess::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) noteExit(status);
    return !ended_;
}

std::string LibraryProcess::stop(std::chrono::milliseconds patience) {
    if (pid_ <= 0) return "not started";
    if (!running()) return exitText_;
    ::kill(pid_, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + patience;
    // Polls every 20 ms until the child ends or the patience runs out.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) {
            const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            char text[64];
            std::snprintf(text, sizeof text, " %.1f s after SIGTERM", took);
            return exitText_ + text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    noteExit(status);
    // Replaces the signal text that noteExit wrote with the timeout message.
    exitText_ = "did not end within " + std::to_string(patience.count()) + " ms of SIGTERM; killed";
    return exitText_;
}

std::string LibraryProcess::killNow() {
    if (!running()) return exitText_;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    noteExit(status);
    return exitText_;
}

LibraryProcess::~LibraryProcess() { stop(); }

// The deque keeps only the last maxLines lines. Each line is indented with a bar for the report.
std::string LibraryProcess::outputTail(std::size_t maxLines) const {
    std::ifstream in(outputFile_, std::ios::binary);
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > maxLines) lines.pop_front();
    }
    std::string text;
    for (auto& l : lines) text += "    | " + l + "\n";
    return text;
}

std::string findLibraryProgram(const std::string& given) {
    namespace fs = std::filesystem;
    auto usable = [](const fs::path& p) { return !p.empty() && ::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p); };
    // A path that was given is never replaced by a search: if it cannot be used, the result is
    // empty.
    if (!given.empty()) return usable(given) ? given : std::string();
#ifdef IPLIB_PROGRAM_PATH
    if (usable(IPLIB_PROGRAM_PATH)) return IPLIB_PROGRAM_PATH;
#endif
    std::error_code ec;
    // /proc/self/exe names the running benchmark. Its folder is tried first, then the folder above
    // it.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const fs::path& candidate : {self.parent_path() / "iplib", self.parent_path().parent_path() / "iplib"})
        if (usable(candidate)) return candidate.string();
    return {};
}

}  // namespace bench
