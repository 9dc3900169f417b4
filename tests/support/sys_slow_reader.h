// A peer that takes what is sent to it 32 KiB every 20 ms until it goes or
// the sender closes: a send to it never stalls for long, yet tens of
// megabytes take many seconds, so only a limit on the whole send ends one.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sys/socket.h"

namespace veltrane::test {

class SlowReader {
  public:
    explicit SlowReader(sys::Socket& peer)
        : thread_([this, &peer] {
              char buffer[32768];
              while (!ended_) {
                  auto n = peer.Receive(buffer, sizeof buffer, 5000);
                  if (!n.ok() || *n == 0) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~SlowReader() {
        ended_ = true;
        thread_.join();
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

  private:
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace veltrane::test
