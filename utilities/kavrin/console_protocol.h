// The remote console's wire as the client reads it: the hello block after the
// password, the 72-byte status records and the log lines that share the stream
// with them, and the stream parser that separates the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::kavrin {

inline constexpr int kDefaultKavrinPort = 13976;
inline constexpr std::size_t kHelloBlockSize = 64;
inline constexpr std::size_t kStatusRecordSize = 72;

// The server's first words; compared over 7 bytes without regard to case.
inline constexpr std::string_view kPasswordRequest = "+pass\r\n";

// Hello block: version text at 0 (zero-ended), privilege characters at 48-55.
struct KavrinHelloBlock {
    std::string version;
    std::array<char, 8> privileges{};
    // Bits 0-7 in the server's order; "1" grants.
    bool Grants(int bit) const { return bit >= 0 && bit < 8 && privileges[bit] == '1'; }
};
KavrinHelloBlock ParseHelloBlock(const unsigned char* bytes);

// Status record, read field by field: ten little-endian 32-bit signed integers
// at 0, 4, ..., 36 and three 10-byte texts at 40, 50 and 60.
struct KavrinStatusRecord {
    std::array<std::int32_t, 10> values{};
    std::string localUpdate;   // at 40, at most 9 characters
    std::string remoteUpdate;  // at 50, at most 9 characters
    std::string upTime;        // at 60, at most 11 characters
};
KavrinStatusRecord ParseStatusRecord(const unsigned char* bytes);

// What the window shows of a record, control by control.
struct StatusDisplay {
    std::string popClients;      // 1023: now / maximum
    std::string smtpClients;     // 1025
    std::string popWorkers;      // 1022
    std::string smtpWorkers;     // 1024
    std::string activeManagers;  // 1029
    std::string localUpdate;     // 1026
    std::string remoteUpdate;    // 1027
    std::string upTime;          // 1028
};
StatusDisplay FormatStatusRecord(const KavrinStatusRecord& record);

// One command line of the client; the text to send for each button.
enum class ConsoleCommand { Local, Requeue, Collect, Send, Export, House };
std::string_view CommandText(ConsoleCommand command);
// The privilege byte (48-55 of the hello block) a command needs.
int CommandPrivilegeBit(ConsoleCommand command);

// Splits the stream after the hello block into log lines and status records.
// A record is recognised only at the start of the data or right after CR LF.
// Unterminated data is held until its CR LF arrives; when the held part reaches
// the receive size it is handed on as a line of its own, so the buffer never
// overflows.
class ConsoleStreamParser {
  public:
    static constexpr std::size_t kReceiveSize = 65536;
    static constexpr std::size_t kBufferSize = 131072;

    struct Sink {
        virtual ~Sink() = default;
        virtual void OnLogLine(std::string_view line) = 0;
        virtual void OnStatusRecord(const KavrinStatusRecord& record) = 0;
    };

    void Feed(const char* data, std::size_t length, Sink& sink);
    std::size_t Held() const { return held_.size(); }

  private:
    std::vector<char> held_;
};

// The log list's growth rules: up to max + 1 lines; at the limit either every
// line goes (rollover 0) or the first (rollover 1). `topIndex` is the first
// visible line; `lastScrolledTo` the line the view was last asked to show.
class LogListModel {
  public:
    LogListModel(int maxLines = 8192, int rollover = 0)
        : maxLines_(maxLines), rollover_(rollover) {}
    void SetLimits(int maxLines, int rollover);
    void AddLine(std::string line, bool viewLocked);
    // Lines the client adds about the connection; these always scroll into view.
    void AddLineShown(std::string line);
    void Clear();

    const std::vector<std::string>& Lines() const { return lines_; }
    int TopIndex() const { return topIndex_; }
    void SetTopIndex(int index) { topIndex_ = index; }
    void SetVisibleRows(int rows) { visibleRows_ = rows < 1 ? 1 : rows; }

  private:
    void EnsureVisible(int index);
    void DeleteFirst();

    std::vector<std::string> lines_;
    int maxLines_;
    int rollover_;
    int topIndex_ = 0;
    int visibleRows_ = 20;
};

}  // namespace veltrane::kavrin
