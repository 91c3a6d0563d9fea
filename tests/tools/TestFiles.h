#pragma once

// Files the tool tests write: tests run in parallel processes, and the same
// test of another build may run beside them, so every test process gets
// names of its own.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

inline std::string testFilePath(const std::string& name)
{
    return testing::TempDir() + "norvane_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(::getpid()) + "_" + name + ".wav";
}
