#pragma once
// The commands that give the interface the cloud account: registration,
// status, support id, proxy credential, credit top-up and payment portal.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "cloud.hpp"
#include "error.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::cloud {

Result<MeResponse> cloud_ensure_registered();
// Never registers: a key the service no longer knows comes back as its ApiError.
Result<MeResponse> cloud_status();
Result<PortalResponse> cloud_open_portal();
Result<std::optional<std::string>> cloud_install_id();
// Nothing, not an error, before the first registration.
Result<std::optional<CloudCredential>> cloud_get_credential();
Result<CheckoutResponse> cloud_create_topup(std::uint32_t pack);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::cloud
