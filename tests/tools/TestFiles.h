#pragma once

// Files the tool tests write: tests run in parallel processes, so every test
// gets names of its own.

#include <gtest/gtest.h>

#include <string>

inline std::string testFilePath(const std::string& name)
{
    return testing::TempDir() + "norvane_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           name + ".wav";
}
