// Receives in slices of 50 ms with the window messages processed between them.
#include "utilities/ludwell32/pump/pumping_connector.h"

#include <cerrno>

#include "platform/ui/application.h"

namespace veltrane::ludwell32 {

namespace {

// Wraps another stream so that a long receive does not freeze the window. Sends pass straight
// through, while Receive waits in short slices and processes pending window messages after each
// slice that times out. MakePumpingConnector puts the wrapper around each connection that opens.
class PumpingStream : public ByteStream {
  public:
    explicit PumpingStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}

    sys::Status SendAll(std::string_view bytes) override { return inner_->SendAll(bytes); }
    sys::Status SendWithin(std::string_view bytes, std::chrono::milliseconds limit) override {
        return inner_->SendWithin(bytes, limit);
    }

    sys::Result<std::string> Receive(std::size_t maximum,
                                     std::chrono::milliseconds timeout) override {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + timeout;
        constexpr std::chrono::milliseconds kSlice{50};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // Handling messages may run past the deadline and make left negative; the floor of 0
            // turns that into one last poll.
            auto got = inner_->Receive(maximum, std::max(std::chrono::milliseconds(0),
                                                         std::min(left, kSlice)));
            // Data, a close or another error returns at once. With 120 ms, two slices of 50 pass,
            // then the last 20 return their own time-out.
            if (got || got.error().code != ETIMEDOUT || left <= kSlice) return got;
            ui::Application::ProcessPendingEvents();
        }
    }

  private:
    std::unique_ptr<ByteStream> inner_;
};

}  // namespace

StreamConnector MakePumpingConnector(StreamConnector connect) {
    return [connect = std::move(connect)](const std::string& host,
                                          int port) -> sys::Result<std::unique_ptr<ByteStream>> {
        auto stream = connect(host, port);
        if (!stream) return stream;
        return std::unique_ptr<ByteStream>(std::make_unique<PumpingStream>(std::move(*stream)));
    };
}

}  // namespace veltrane::ludwell32
