#pragma once
// The application handle: what a command body gets of the running application.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "events.hpp"
#include "error.hpp"

namespace orvane {

struct AppState {
  EventEmitter events;
  // Overrides the application data folder (tests).
  std::optional<std::filesystem::path> data_dir_override;
  // The vault used when a command names none (`--vault DIR`); else the
  // default vault under the application data folder.
  std::optional<std::filesystem::path> default_vault;

  // Values handed to commands by their type, registered once at start-up.
  std::mutex managed_mu;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
};

class AppHandle {
 public:
  AppHandle() : state_(std::make_shared<AppState>()) {}
  explicit AppHandle(std::shared_ptr<AppState> s) : state_(std::move(s)) {}

  // $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
  Result<std::filesystem::path> app_data_dir() const;
  void emit(const std::string& event, const nlohmann::json& payload) const {
    state_->events.emit(event, payload);
  }
  EventEmitter& events() const { return state_->events; }
  AppState& state() const { return *state_; }

  template <class T>
  void manage(std::shared_ptr<T> value) const {
    std::lock_guard lock(state_->managed_mu);
    state_->managed[std::type_index(typeid(T))] = std::move(value);
  }
  // The managed value of type T; null when none was registered.
  template <class T>
  std::shared_ptr<T> managed() const {
    std::lock_guard lock(state_->managed_mu);
    auto it = state_->managed.find(std::type_index(typeid(T)));
    return it == state_->managed.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace orvane
