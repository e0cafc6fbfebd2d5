#pragma once
// Providers pointed at a fake peer on 127.0.0.1.

#include <string>
#include <vector>

#include "net/fake_peer.hpp"

namespace orvane::test_support {

// The names of `wanted` in the order the request carried them.
inline std::vector<std::string> names_in_order(const RecordedRequest& req, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (const auto& n : req.header_names())
    for (const auto& w : wanted)
      if (n == w) out.push_back(n);
  return out;
}

// A peer that the hosted providers reach through their loopback overrides.
struct HostedPeer {
  FakePeer peer;
  EnvVar anthropic{"ORVANE_ANTHROPIC_API_BASE", peer.base()};
  EnvVar groq{"ORVANE_GROQ_API_BASE", peer.base()};

  explicit HostedPeer(std::optional<TlsIdentity> tls = std::nullopt) : peer(std::move(tls)) {}
  RecordedRequest last() const { return peer.requests().back(); }
};

}  // namespace orvane::test_support
