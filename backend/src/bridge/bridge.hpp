#pragma once
// Where every call from a page arrives, whatever transport carried it:
// "plugin:" names go through the permission check to the shell's facilities,
// every other name to the dispatcher.

#include <functional>
#include <string>
#include <unordered_map>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/permissions.hpp"

namespace orvane::bridge {


// A facility operation answers through the resolver, at once or later.
using FacilityOp = std::function<void(const json& args, const Caller& caller, const AppHandle& app, Resolver done)>;

class Bridge {
 public:
  Bridge(const CommandTable& commands, AppHandle app) : commands_(commands), app_(std::move(app)) {}

  void add_facility(std::string op, FacilityOp fn) { facilities_[std::move(op)] = std::move(fn); }

  void call(const Caller& caller, std::string name, json args, Resolver done) const;

  const AppHandle& app() const { return app_; }
  const CommandTable& commands() const { return commands_; }

 private:
  const CommandTable& commands_;
  AppHandle app_;
  std::unordered_map<std::string, FacilityOp> facilities_;
};

// The facilities every transport offers: the app's name and version.
void add_app_facilities(Bridge& bridge);

}  // namespace orvane::bridge

// The shell's facility handlers name the caller unqualified.
namespace orvane::shell {
using bridge::Caller;
}  // namespace orvane::shell
