// The mail set-up of the targets that drive the mail handling, made once per
// process: an engine state, a log with its in-memory record and a base
// directory cost far more than most inputs do. Before each input the base
// directory is put back as the set-up left it, so inputs do not see each
// other's files. The store's flushes are left out: its folders go with the
// process, and where TMPDIR is on a disk they took most of an input's time.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/mailbox_door.h"
#include "server/mail/store/message_files.h"
#include "tests/fuzz/folder_snapshot.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::fuzz {

// The fuzz targets' side of the store's step hook: no step fails, the
// store's flushes are left out, and each message made durable is counted,
// which shows that inputs reach the store's commit.
class StoreWithoutFlushes final {
  public:
    static StoreWithoutFlushes& Get() {
        static StoreWithoutFlushes seam;
        return seam;
    }
    static bool Step(common::MailboxStep step) {
        if (step == common::MailboxStep::kMessageDurable) Get().committed_.fetch_add(1);
        return step == common::MailboxStep::kLeaveOutFlush;
    }
    std::uint64_t Committed() const { return committed_.load(); }

  private:
    std::atomic<std::uint64_t> committed_{0};
};

class ReusedMailFixture {
  public:
    // The process's fixture, made by setUp(fixture) at the first call; every
    // call hands it back with its base directory restored.
    template <typename SetUp>
    static mail::testing::MailFixture& Get(SetUp setUp) {
        static ReusedMailFixture reused(setUp);
        reused.snapshot_.Restore();
        // The store reads a folder's names again only once the clock's second
        // has moved on; on a clock that stands still it would go on adding
        // the names of every input to what it knows. Inputs alternate between
        // two seconds, as a server's connections come a second or more apart.
        reused.second_ ^= 1;
        reused.fixture_.clock.SetNow(mail::testing::MailFixture::kStart + reused.second_);
        return reused.fixture_;
    }

  private:
    template <typename SetUp>
    explicit ReusedMailFixture(SetUp& setUp) {
        common::SetMailboxStepHook(&StoreWithoutFlushes::Step);
        setUp(fixture_);
        snapshot_ = FolderSnapshot(fixture_.folder.path());
    }

    mail::testing::MailFixture fixture_;
    FolderSnapshot snapshot_;
    int second_ = 0;
};

// Held for the length of one input: when the input ends, however it ends,
// the store forgets the folders' names it learned meanwhile. The store keeps
// them between calls, so the names an input's messages added would be freed
// only by a later input; an input that leaves more allocations than frees is
// run a second time by libFuzzer to look for a leak, which cost nearly a third of
// the SMTP dialogue's time.
struct InputScope {
    InputScope() = default;
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
    ~InputScope() { mail::ForgetFolderNames(); }
};

}  // namespace veltrane::fuzz
