// Sound through the first sound player on the path.
#include "platform/ui/sound.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/sys/spawn.h"

namespace veltrane::ui {
namespace {

// Set while a started player runs; a waiting thread clears it when it ends.
// Never freed, so the waiting thread may outlive everything else.
std::atomic<bool>& Playing() {
    static auto* playing = new std::atomic<bool>(false);
    return *playing;
}

}  // namespace

std::string FindSoundPlayer() {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string folders(path);
    for (const char* player : {"pw-play", "paplay", "aplay"}) {
        size_t start = 0;
        while (start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos) end = folders.size();
            std::string candidate = end > start ? folders.substr(start, end - start) : ".";
            candidate.append("/").append(player);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    return {};
}

bool IsSoundPlaying() {
    return Playing().load();
}

bool PlaySoundFile(const std::string& path) {
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) return false;
    std::string player = FindSoundPlayer();
    if (player.empty()) return false;
    bool idle = false;
    if (!Playing().compare_exchange_strong(idle, true)) return false;
    auto pid = sys::StartProgram(player, {path});
    if (!pid) {
        Playing().store(false);
        return false;
    }
    std::thread([pid = *pid] {
        (void)sys::WaitForProgram(pid);
        Playing().store(false);
    }).detach();
    return true;
}

}  // namespace veltrane::ui
