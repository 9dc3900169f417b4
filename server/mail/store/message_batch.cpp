// The saves one message needs together, made whole or taken back as one.
#include "server/mail/store/message_batch.h"

#include <utility>

namespace veltrane::mail {

MessageBatch& MessageBatch::operator=(MessageBatch&& other) noexcept {
    if (this != &other) {
        Discard();
        saves_ = std::move(other.saves_);
    }
    return *this;
}

MessageBatch::~MessageBatch() {
    Discard();
}

bool MessageBatch::Add(MessageSave save) {
    if (!save.Prepare()) return false;
    saves_.push_back(std::move(save));
    return true;
}

bool MessageBatch::Commit() {
    if (saves_.size() > 1) {
        const bool whole = CommitSaves(saves_);
        saves_.clear();
        return whole;
    }
    // One save is let go as one by its own commit.
    bool whole = true;
    for (auto& save : saves_) {
        if (!save.Commit()) {
            whole = false;
            break;
        }
    }
    // A save that failed has discarded itself; those let go before it are
    // taken back too, as the caller answers for the batch as a whole.
    if (!whole) Discard();
    saves_.clear();
    return whole;
}

void MessageBatch::Discard() {
    // Newest first: a forwarded copy's list goes before the copies made ahead of it.
    for (auto it = saves_.rbegin(); it != saves_.rend(); ++it) it->Discard();
    saves_.clear();
}

std::vector<std::string> MessageBatch::Paths() const {
    std::vector<std::string> paths;
    for (const auto& save : saves_) paths.push_back(save.path());
    return paths;
}

}  // namespace veltrane::mail
