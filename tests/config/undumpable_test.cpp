/*
 * Forks a child that marks itself undumpable, then reads back over a pipe the flag the kernel
 * reports for it.
 */
#include "config/undumpable.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorblax;

namespace {

// Marked in a child, so this test process stays as it was.
TEST(Undumpable, TheProcessIsNoLongerDumpable) {
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool marked = mark_process_undumpable().empty();
        // A flag of 0 travels as '0' and 1 as '1'; 'x' means the marking itself returned a
        // message.
        const char answer = marked ? static_cast<char>('0' + ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) : 'x';
        [[maybe_unused]] auto written = ::write(result[1], &answer, 1);
        ::_exit(0);
    }
    ::close(result[1]);
    char answer = 0;
    EXPECT_EQ(::read(result[0], &answer, 1), 1);
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(answer, '0');
}

}  // namespace
