#pragma once
// One emitter for the back end's events; every transport subscribes to it and
// delivers the events to its own pages.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane {

class EventEmitter {
 public:
  using Sink = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  // Returns an id for unsubscribe.
  int subscribe(Sink sink);
  void unsubscribe(int id);
  void emit(const std::string& event, const nlohmann::json& payload) const;

 private:
  mutable std::mutex mu_;
  int next_id_ = 1;
  std::vector<std::pair<int, Sink>> sinks_;
};

}  // namespace orvane
