// Sound through a stub player put first on the path: started once with the
// file, nothing while it plays, nothing without a player.
#include "platform/ui/sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/sys_wait.h"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;

// A player that writes down what it was asked to play and plays until the
// test releases it (or, should the test never do so, for a minute).
void WriteStub(const fs::path& file, const fs::path& log, const fs::path& release) {
    std::ofstream(file) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log.string()
                        << "'\ni=0\nwhile [ ! -e '" << release.string()
                        << "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n";
    fs::permissions(file, fs::perms::owner_all);
}

bool WaitUntilQuiet() {
    return test::WaitUntil([] { return !IsSoundPlaying(); });
}

TEST(Sound, AStubPlayerFirstOnThePathIsStartedOnceWithTheFile) {
    fs::path dir = fs::temp_directory_path() / ("veltrane_sound_" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    fs::path log = dir / "played.log", release = dir / "release", wav = dir / "new mail.wav";
    std::ofstream(wav) << "RIFF";
    WriteStub(dir / "bin" / "aplay", log, release);
    WriteStub(dir / "bin" / "pw-play", log, release);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);

    EXPECT_EQ(FindSoundPlayer(), (dir / "bin" / "pw-play").string());
    EXPECT_FALSE(PlaySoundFile((dir / "missing.wav").string()));
    EXPECT_TRUE(PlaySoundFile(wav.string()));
    EXPECT_FALSE(PlaySoundFile(wav.string()));  // still playing: no second sound
    std::ofstream(release) << "";
    EXPECT_TRUE(WaitUntilQuiet());
    std::stringstream played;
    played << std::ifstream(log).rdbuf();
    EXPECT_EQ(played.str(), "pw-play " + wav.string() + "\n");

    // No player anywhere on the path: no sound, no error.
    ::setenv("PATH", (dir / "empty").string().c_str(), 1);
    EXPECT_EQ(FindSoundPlayer(), "");
    EXPECT_FALSE(PlaySoundFile(wav.string()));
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::ui
