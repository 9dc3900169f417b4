// server/mail/store: the saves one message needs together.
//
// A message delivered here often needs several files at once: its copies in
// several mailboxes, a forwarded copy in the Outbox, a spool copy, the
// received message itself with its lists. A batch holds those saves and
// makes them whole as one: each is written to disk as it is added but keeps
// its receiving mark and its lock, so that no reader sees it and a crash
// before the commit leaves only remnants that start-up recovery removes; the
// commit then lets them all go, or, when one cannot be made whole, takes them
// all back. A crash in the commit itself leaves all of them or none after
// start-up recovery: the batch's record stands until they are let go
// together (CommitSaves).
#pragma once

#include <string>
#include <vector>

#include "server/mail/store/message_save.h"

namespace veltrane::mail {

class MessageBatch {
  public:
    MessageBatch() = default;
    MessageBatch(MessageBatch&&) noexcept = default;
    MessageBatch& operator=(MessageBatch&& other) noexcept;
    MessageBatch(const MessageBatch&) = delete;
    MessageBatch& operator=(const MessageBatch&) = delete;
    // What is neither committed nor discarded yet is taken back.
    ~MessageBatch();

    // Takes a save whose data is written: its data and companions go to
    // disk now, behind its mark and lock. False, and the save discarded,
    // when it cannot be made durable (the batch keeps what it held).
    bool Add(MessageSave save);
    // Lets every save go, in the order they were added. False when one could
    // not be made whole: then every save of the batch is taken back.
    bool Commit();
    // Takes every save back: nothing of them stays on disk.
    void Discard();

    bool empty() const { return saves_.empty(); }
    // The message paths held, in the order added.
    std::vector<std::string> Paths() const;

  private:
    std::vector<MessageSave> saves_;
};

}  // namespace veltrane::mail
