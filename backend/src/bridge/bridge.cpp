/*
 * Routes a page call by its name: plugin: names go to a registered facility, the rest to the
 * command table. Each path answers through the resolver or hands it on.
 */
#include "bridge/bridge.hpp"

#include "orvane_config.hpp"

namespace orvane::bridge {

void Bridge::call(const Caller& caller, std::string name, json args, Resolver done) const {
  if (name.starts_with("plugin:")) {
    // Permission comes before lookup, so a refused name gets the same answer whether or not it is
    // registered.
    if (!facility_allowed(name, caller)) {
      done({false, json(acl_refusal(name))});
      return;
    }
    auto it = facilities_.find(name);
    if (it == facilities_.end()) {
      done({false, json(not_found_text(name))});
      return;
    }
    it->second(args, caller, app_, std::move(done));
    return;
  }
  CommandMessage msg{std::move(name), std::move(args), std::move(done), app_};
  // msg is still whole after a false return, as dispatch_command moves from it only once the name
  // is found.
  if (!dispatch_command(commands_, std::move(msg))) msg.resolver({false, json(not_found_text(msg.name))});
}

void add_app_facilities(Bridge& bridge) {
  auto constant = [](std::string value) {
    return [value](const json&, const Caller&, const AppHandle&, Resolver done) { done({true, value}); };
  };
  bridge.add_facility("plugin:app|version", constant(config::kVersion));
  bridge.add_facility("plugin:app|name", constant(config::kProductName));
  bridge.add_facility("plugin:app|identifier", constant(config::kIdentifier));
}

}  // namespace orvane::bridge
