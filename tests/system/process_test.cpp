/*
 * Tests the process helpers of the platform layer: the cross-process single-copy lock, shutdown
 * signals reaching an event loop, the program's folder, and raising the open-files limit. The lock
 * tests first set a lock name of their own in the environment. They then use forked children to
 * show that another process sees the same lock. A child's exit status carries its answer back to
 * the parent.
 */
#include "platform/process.h"

#include "platform/event_loop.h"
#include "system/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace iplib;
using iplib::test::runUntil;

namespace {

// A lock name of this test run only, so that parallel runs and a real library on the
// same computer never meet.
void useOwnLockName(const char* test) {
    // The pid makes names of parallel runs differ, e.g. "iplib-test-lock-4242" for pid 4242.
    const std::string name = std::string("iplib-test-") + test + "-" + std::to_string(::getpid());
    ::setenv("IPLIB_SINGLE_COPY_NAME", name.c_str(), 1);
}

// Runs fn in a child process and returns its exit status.
int inChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    // The child ends through _exit with fn's result, so the forked copy runs no gtest teardown or
    // atexit handlers.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal yields -1, which matches none of the expected statuses, so the
    // check fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SingleCopyLock, OnlyOneHolderAcrossProcessesAndFreedWhenTheHolderEnds) {
    useOwnLockName("lock");
    auto held = SingleCopyLock::acquire();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(SingleCopyLock::acquire(), nullptr);
    // The child returns 1 only if it got the lock; 0 shows the parent's hold is seen from another
    // process.
    EXPECT_EQ(inChild([] { return SingleCopyLock::acquire() ? 1 : 0; }), 0);
    // The parent releases the lock so that the next child can take it.
    held.reset();

    // A holder that ends without cleaning up (as in a crash) leaves nothing behind.
    EXPECT_EQ(inChild([] {
                  auto lock = SingleCopyLock::acquire();
                  // 2 means the lock was still taken after the parent released it.
                  if (!lock) return 2;
                  ::_exit(0);  // no destructor runs
              }),
              0);
    // The parent can take the lock again after the child ended without a destructor.
    EXPECT_NE(SingleCopyLock::acquire(), nullptr);
}

TEST(SingleCopyLock, ACopyAllowedBesideOthersIsStillSeenByACopyThatMustRunAlone) {
    useOwnLockName("shared");
    auto shared = SingleCopyLock::announce();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(SingleCopyLock::acquire(), nullptr);
    EXPECT_EQ(inChild([] { return SingleCopyLock::acquire() ? 1 : 0; }), 0);
    // Copies allowed beside others run beside each other.
    EXPECT_EQ(inChild([] { return SingleCopyLock::announce() ? 0 : 1; }), 0);
    shared.reset();

    auto alone = SingleCopyLock::acquire();
    ASSERT_NE(alone, nullptr);
    // ...and beside a copy that holds the lock.
    EXPECT_EQ(inChild([] { return SingleCopyLock::announce() ? 0 : 1; }), 0);
}

TEST(SingleCopyLock, AbstractNamesAreFoundInTheSystemsSocketList) {
    const std::string listed =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 23105 /run/systemd/notify\n"
        "0000000000000000: 00000002 00000000 00010000 0001 01 23106 @iplib-single-copy#4242\n"
        "0000000000000000: 00000003 00000000 00000000 0001 03 23107\n";
    EXPECT_TRUE(abstractSocketListed(listed, "iplib-single-copy#"));
    EXPECT_FALSE(abstractSocketListed(listed, "iplib-other#"));
    // "run/systemd" appears only in a filesystem path, not after '@', so it must not match.
    EXPECT_FALSE(abstractSocketListed(listed, "run/systemd"));  // a path, not an abstract name
    EXPECT_FALSE(abstractSocketListed("", "iplib-single-copy#"));
}

TEST(SingleCopyLock, NameChoosesTheLock) {
    useOwnLockName("first");
    auto first = SingleCopyLock::acquire();
    ASSERT_NE(first, nullptr);
    // The first lock is still held, so success here shows that each acquire reads the name anew.
    useOwnLockName("second");
    EXPECT_NE(SingleCopyLock::acquire(), nullptr);
}

TEST(ShutdownSignals, TermAndIntReachTheHandlerOnTheEventThread) {
    EventLoop loop;
    int signals = 0;
    // The handler counts calls, and runUntil drives the loop until the count is reached.
    auto shutdown = std::make_unique<ShutdownSignals>(loop, [&] { ++signals; });
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(runUntil(loop, [&] { return signals == 1; }));
    ::kill(::getpid(), SIGINT);
    ASSERT_TRUE(runUntil(loop, [&] { return signals == 2; }));
    shutdown.reset();
}

TEST(Process, ProgramFolderHoldsTheRunningProgram) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    // The trailing slash lets a file name be appended directly, as the next check does.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "system_tests"));
}

TEST(Process, OpenFilesLimitIsRaisedToWhatIsAllowed) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const long soft = raiseOpenFilesLimit(4096);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    // The returned value is the soft limit now in force.
    EXPECT_EQ(static_cast<rlim_t>(soft), after.rlim_cur);
    EXPECT_GE(after.rlim_cur, before.rlim_cur);
    // The soft limit must reach 4096 only when the hard limit allows it.
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max >= 4096) {
        EXPECT_GE(soft, 4096);
    }
}
