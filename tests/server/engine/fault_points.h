// The tests' side of the engine's fault seam: steps made to fail (a pause
// cut short), and a watcher told of every setting the readers take. Every
// test program that includes this arms the seam before main.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <utility>

#include "server/engine/base/fault_seam.h"
#include "server/engine/config/config_readers_internal.h"

namespace veltrane::engine::testing {

using ReaderKeyWatcher = std::function<void(const common::Setting&, config_detail::NamesRead)>;

class FaultScript final : public FaultSeam, public config_detail::ReaderKeysWatch {
  public:
    static FaultScript& Get() {
        static FaultScript script;
        return script;
    }
    bool Fails(FaultPoint point) override { return failing[Index(point)].load(); }
    int Pause(FaultPoint point, int milliseconds) override {
        return Fails(point) ? 0 : milliseconds;
    }
    void ReaderTakes(const common::Setting& setting, config_detail::NamesRead names) override {
        if (readerKeys) readerKeys(setting, names);
    }
    static constexpr std::size_t Index(FaultPoint point) { return static_cast<std::size_t>(point); }

    std::array<std::atomic<bool>, static_cast<std::size_t>(FaultPoint::kCount)> failing{};
    ReaderKeyWatcher readerKeys;  // set and cleared around one reading
};

inline const bool kEngineFaultSeamArmed =
    (SetFaultSeam<FaultPoint>(&FaultScript::Get()),
     ActiveSeam<config_detail::ReaderKeysWatch>().store(&FaultScript::Get()), true);

// The step at point fails (a pause there is cut short) until called with false.
inline void FailAtFaultPoint(FaultPoint point, bool fail = true) {
    FaultScript::Get().failing[FaultScript::Index(point)].store(fail);
}
// Told of every setting a reader's table takes; nullptr: no more.
inline void WatchReaderKeys(ReaderKeyWatcher watcher) {
    FaultScript::Get().readerKeys = std::move(watcher);
}

}  // namespace veltrane::engine::testing
