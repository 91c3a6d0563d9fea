// Both render tools refuse an output that is their input, by any spelling or
// link, before they open anything for writing: the input stays as it was.

#include "SameFile.h"
#include "WavFile.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string contentsOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// A folder of this test process's own.
fs::path testFolder()
{
    return fs::path(testing::TempDir()) /
           ("norvane_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
}

// testFolder() made afresh, holding "same.wav" (a short burst), a symbolic
// and a hard link to it, and an empty sub-folder.
struct Folder
{
    Folder() : path(testFolder())
    {
        fs::remove_all(path);
        fs::create_directories(path / "sub");
        velt::tools::WavWriter writer((path / "same.wav").string(), 2, 48000.0, velt::tools::WavSampleFormat::pcm16);
        writer.write(makeSignal(2, 4800, [](int c, int i) { return i < 480 ? 0.3 * ((i + c) % 7 - 3) / 3.0 : 0.0; }),
                     4800);
        writer.close();
        fs::create_symlink("same.wav", path / "link.wav");
        fs::create_hard_link(path / "same.wav", path / "hard.wav");
        original = contentsOf(path / "same.wav");
    }
    ~Folder() { fs::remove_all(path); }

    fs::path path;
    std::string original;
};

struct Spelling
{
    const char* what;
    std::string input;
    std::string output;
};

// Every spelling is relative to the folder, which the tool runs in.
std::vector<Spelling> spellingsOfTheInput(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    return {
        { "the same name", "same.wav", "same.wav" },
        { "a ./ prefix", "same.wav", "./same.wav" },
        { "up and back down", "same.wav", "../" + name + "/same.wav" },
        { "through a sub-folder", "same.wav", "sub/../same.wav" },
        { "through a folder that is not there", "same.wav", "missing/../same.wav" },
        { "the full path", "same.wav", (folder / "same.wav").string() },
        { "a symbolic link", "same.wav", "link.wav" },
        { "a hard link", "same.wav", "hard.wav" },
        { "input through a symbolic link", "link.wav", "same.wav" },
    };
}

struct Run
{
    int exitCode;
    std::string errors;
};

// Runs a shell command line in folder; its standard error is collected.
Run runIn(const fs::path& folder, const std::string& commandLine)
{
    const fs::path errors = folder.parent_path() / (folder.filename().string() + ".stderr");
    const int status = std::system(
        ("cd '" + folder.string() + "' && " + commandLine + " >/dev/null 2>'" + errors.string() + "'").c_str());
    Run run { WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentsOf(errors) };
    fs::remove(errors);
    return run;
}

// Every spelling is refused with the input kept as it was; another file is
// written as before.
void expectOnlyAnOutputThatIsTheInputRefused(const std::string& tool)
{
    for (const Spelling& spelling : spellingsOfTheInput(testFolder()))
    {
        SCOPED_TRACE(spelling.what);
        const Folder folder;
        const Run run = runIn(folder.path, tool + " '" + spelling.input + "' '" + spelling.output + "'");
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find("is the input"), std::string::npos) << run.errors;
        EXPECT_EQ(contentsOf(folder.path / "same.wav"), folder.original);
        EXPECT_FALSE(fs::exists(folder.path / "missing"));
    }
    const Folder folder;
    EXPECT_EQ(runIn(folder.path, tool + " same.wav sub/other.wav").exitCode, 0);
    EXPECT_EQ(velt::tools::WavReader((folder.path / "sub/other.wav").string()).getNumFrames(), 4800 + 2400);
    EXPECT_EQ(contentsOf(folder.path / "same.wav"), folder.original);
}
} // namespace

TEST(OutputIsInput, TheEngineRenderToolRefusesItAndKeepsTheInput)
{
    expectOnlyAnOutputThatIsTheInputRefused(std::string(NORVANE_ENGINE_RENDER) + " --tail 0.05");
}

#ifdef NORVANE_PLUGIN_RENDER
TEST(OutputIsInput, ThePluginRenderToolRefusesItAndKeepsTheInput)
{
    expectOnlyAnOutputThatIsTheInputRefused(std::string(NORVANE_PLUGIN_RENDER) + " '" + NORVANE_VST3_BUNDLE +
                                            "' --tail 0.05");
}
#endif

TEST(OutputIsInput, FilesAreComparedNotTheirNames)
{
    const Folder folder;
    const fs::path same = folder.path / "same.wav";
    EXPECT_TRUE(velt::tools::isSameFile(same.string(), (folder.path / "sub/../hard.wav").string()));
    std::filesystem::copy_file(same, folder.path / "copy.wav");
    EXPECT_FALSE(velt::tools::isSameFile(same.string(), (folder.path / "copy.wav").string()));
    EXPECT_FALSE(velt::tools::isSameFile(same.string(), (folder.path / "new.wav").string()));
    EXPECT_FALSE(velt::tools::isSameFile(same.string(), (folder.path / "sub/same.wav").string()));
}
