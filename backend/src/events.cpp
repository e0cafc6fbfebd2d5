#include "events.hpp"

#include <algorithm>

namespace orvane {

int EventEmitter::subscribe(Sink sink) {
  std::lock_guard lock(mu_);
  int id = next_id_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void EventEmitter::unsubscribe(int id) {
  std::lock_guard lock(mu_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

void EventEmitter::emit(const std::string& event, const nlohmann::json& payload) const {
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mu_);
    for (const auto& s : sinks_) sinks.push_back(s.second);
  }
  // Delivered outside the lock so a sink may subscribe or unsubscribe.
  for (const auto& s : sinks) s(event, payload);
}

}  // namespace orvane
