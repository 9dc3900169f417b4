// Playing a sound file (a WAV) through the desktop's sound player: the first
// of pw-play, paplay and aplay found on the path, started without a shell.
// With no player, or while the last sound still plays, nothing sounds and
// nothing is shown: a sound is never worth an error box.
#pragma once

#include <string>

namespace veltrane::ui {

// True when a player was started for the file.
bool PlaySoundFile(const std::string& path);
// Whether the last sound started is still playing.
bool IsSoundPlaying();
// The player PlaySoundFile would start (a full path), or empty.
std::string FindSoundPlayer();

}  // namespace veltrane::ui
