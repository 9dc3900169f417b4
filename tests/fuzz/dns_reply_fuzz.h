// One run of the DNS reply reader over arbitrary bytes, shared by the
// libFuzzer entry (dns_reply_fuzz.cpp) and the unit test that feeds it
// random and mutated answers. Anything but a clean return is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/mail/dns/dns_message.h"

namespace veltrane::mail::fuzz {

inline void FuzzDnsReply(const std::uint8_t* data, std::size_t size) {
    const DnsBytes bytes(data, size);
    // Take the reply's own id so that the reading goes past the header.
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((data[0] << 8) | data[1]) : 0;
    for (std::uint16_t type : {kDnsTypeA, kDnsTypeMx}) {
        DnsReply reply;
        if (ParseDnsReply(bytes, id, "example.com", type, reply) != DnsReplyCheck::kOk) continue;
        (void)FirstAddressAnswer(reply, bytes);
        std::vector<MxHostRecord> hosts;
        if (CollectMxHosts(reply, bytes, 0, 86400, 604800, hosts)) SortMxHosts(hosts);
    }
    std::string name;
    const int last = static_cast<int>(size < 512 ? size : 512);
    for (int position = 0; position <= last; ++position) {
        (void)CheckDnsRecordBounds(bytes, position, name);
        (void)SkipDnsName(bytes, position);
    }
}

}  // namespace veltrane::mail::fuzz
