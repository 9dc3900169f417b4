// The hop count of a message's header.
#include "server/mail/smtp_in/hop_count.h"

#include "platform/sys/ascii.h"

namespace veltrane::mail {

namespace {

// The fixed texts of a Received field's first line around its three names:
// "Received: from " helo " [" ip "] by " host " with".
constexpr std::string_view kFirstLineStart = "Received: from ";
constexpr std::size_t kFixedLength = kFirstLineStart.size() + 2 + 5 + 5;

bool IsReceivedName(std::string_view line) {
    constexpr std::string_view kName = "Received";
    if (!sys::StartsWithNoCase(line, kName)) return false;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == ':';
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

void HopCounter::EndLine() {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() && !lineCut_) {
        EndField();
        inBody_ = true;
    } else if (line.front() == ' ' || line.front() == '\t') {
        if (inReceived_) {
            fieldSize_ += line.size();
            if (lineCut_ || fieldSize_ > kFieldKept)
                fieldCut_ = true;
            else
                field_.emplace_back(line);
        }
    } else {
        EndField();
        inReceived_ = IsReceivedName(line);
        if (inReceived_) {
            field_.assign(1, std::string(line));
            fieldSize_ = line.size();
            fieldCut_ = lineCut_;
        }
    }
    line_.clear();
    lineCut_ = false;
}

void HopCounter::EndField() {
    if (!inReceived_) {
        // Another field between two Received fields ends a run.
        previous_.reset();
        return;
    }
    inReceived_ = false;
    std::optional<OwnField> own = fieldCut_ ? std::nullopt : OwnSplitField();
    const bool samePass = own && previous_ && previous_->split &&
                          previous_->firstLine == own->firstLine &&
                          previous_->dateLine == own->dateLine;
    if (!samePass) ++hops_;
    previous_ = std::move(own);
    field_.clear();
}

// A field as the intake writes it with recipients: its first line "Received:
// from <helo> [<ip>] by <this host> with <protocol> for", lines of addresses
// folded with a blank, the last of them ending in ";", and the date's line.
std::optional<HopCounter::OwnField> HopCounter::OwnSplitField() const {
    if (field_.size() < 3) return std::nullopt;
    std::string_view first = field_.front();
    if (!first.starts_with(kFirstLineStart) || !EndsWith(first, " for")) return std::nullopt;
    std::string_view opening = first.substr(0, first.size() - 4);
    const std::size_t protocolAt = opening.rfind(' ');
    if (protocolAt == std::string_view::npos || protocolAt + 1 == opening.size())
        return std::nullopt;
    opening = opening.substr(0, protocolAt);
    if (!EndsWith(opening, " with")) return std::nullopt;
    const std::string_view byHost = opening.substr(0, opening.size() - 5);
    if (opening.size() < kFixedLength + ownHost_.size() || byHost.size() < ownHost_.size() ||
        !sys::EqualsNoCase(byHost.substr(byHost.size() - ownHost_.size()), ownHost_) ||
        !EndsWith(byHost.substr(0, byHost.size() - ownHost_.size()), "] by "))
        return std::nullopt;
    if (!EndsWith(field_[field_.size() - 2], ";")) return std::nullopt;

    // The running length as the intake counted it when it closed the field.
    std::size_t length = ReceivedStartLength(opening.size() - kFixedLength);
    const std::size_t addressLines = field_.size() - 2;
    length += addressLines - 1;  // the folds
    for (std::size_t i = 1; i + 1 < field_.size(); ++i) {
        std::string_view line = field_[i];
        for (std::size_t open = line.find('<'); open != std::string_view::npos;
             open = line.find('<', open + 1)) {
            const std::size_t close = line.find('>', open);
            if (close == std::string_view::npos) break;
            // user "@" domain: the user and the domain count.
            if (close > open + 1) length += close - open - 2;
            open = close;
        }
    }
    return OwnField{std::string(first), field_.back(), length > kReceivedSplitLength};
}

int HopCounter::Finish() {
    if (!inBody_) {
        if (!line_.empty() || lineCut_) EndLine();
        EndField();
        inBody_ = true;
    }
    return hops_;
}

}  // namespace veltrane::mail
