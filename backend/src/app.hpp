#pragma once
// The application handle: what a command body gets of the running application.

#include <filesystem>
#include <memory>
#include <optional>

#include "bridge/events.hpp"
#include "error.hpp"

namespace orvane {

struct AppState {
  bridge::EventEmitter events;
  // Overrides the application data folder (tests).
  std::optional<std::filesystem::path> data_dir_override;
  // The vault used when a command names none (`--vault DIR`); else the
  // default vault under the application data folder.
  std::optional<std::filesystem::path> default_vault;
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
  bridge::EventEmitter& events() const { return state_->events; }
  AppState& state() const { return *state_; }

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace orvane
