#pragma once
// The shell facilities the page calls ("plugin:<facility>|<op>"), registered
// in start-up order. Argument shapes:
//   opener|open_url            {url}
//   opener|open_path           {path, vaultPath?}
//   opener|reveal_item_in_dir  {paths: [..]} or {path}, vaultPath?
//   dialog|open                {options: {title?, directory?, multiple?, defaultPath?, filters?: [{name, extensions}]}}
//                              -> null | path | [paths] (multiple)
//   dialog|save                {options: {title?, defaultPath?, filters?}} -> null | path
//   dialog|message             {message, title?, kind?: "info"|"warning"|"error", okLabel?} -> null
//   dialog|ask, dialog|confirm {message, title?, kind?, okLabel?, cancelLabel?} -> bool
//   process|restart            {}
//   path|join                  {paths: [..]};  dirname/basename/extname/normalize/is_absolute {path}, basename {ext?}

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "shell/path_scope.hpp"

namespace orvane::shell {

using json = nlohmann::json;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, YesNo, OkCancel };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

Result<FileDialogOptions> file_dialog_options(const json& args);
Result<MessageDialogOptions> message_dialog_options(const json& args);

// The window's native dialogs. Each answers exactly once, on the thread the
// window runs on; an empty answer means the user cancelled.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void pick(const FileDialogOptions& o, std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save(const FileDialogOptions& o, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void message(const MessageDialogOptions& o, MessageButtons b, std::function<void(bool)> done) = 0;
};

inline constexpr const char* kNoWindowText = "Dialogs need the app window; `orvane serve` has none";

// `dialogs` is null when there is no window: dialog calls are then refused.
void add_shell_facilities(bridge::Bridge& bridge, std::shared_ptr<Dialogs> dialogs);

}  // namespace orvane::shell
