/*
 * Registers the desktop commands the page can call on the bridge: opening and revealing items,
 * dialogs, updates, restart and path arithmetic. A handler checks its JSON arguments first, then
 * calls the platform or dialog code, and answers through a resolver with either a value or a
 * refusal text. The opener and the dialogs share one PathGrants object, so a folder picked in a
 * dialog widens what the opener commands accept afterwards.
 */
#include "shell/facilities.hpp"

#include <cstdio>

#include "platform/opener.hpp"
#include "platform/process_control.hpp"
#include "shell/path_ops.hpp"
#include "shell/updater_facility.hpp"
#include "bridge/permissions.hpp"
#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::shell {

using bridge::Bridge;
using bridge::Reply;
using bridge::Resolver;

namespace {

Reply refused(std::string text) { return {false, json(std::move(text))}; }
Reply from_status(const Status& s) { return s ? Reply{true, nullptr} : refused(s.error().display()); }

// Gives none alike for arguments that are no object, a missing key and a value that is not a
// string. Callers that must tell the user about it use required_text.
std::optional<std::string> text_field(const json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<std::string> required_text(const json& args, const char* key, const std::string& op) {
  if (auto v = text_field(args, key)) return *v;
  return fail(OrvaneError::validation("invalid args `" + std::string(key) + "` for command `" + op +
                                      "`: a text is required"));
}

using Handler = std::function<Reply(const json& args, const AppHandle& app)>;
// For commands whose answer is ready when the handler returns. The dialogs register with
// add_facility directly, because their answer comes through a callback.
void add_sync(Bridge& b, const std::string& op, Handler h) {
  b.add_facility(op, [h = std::move(h)](const json& args, const bridge::Caller&, const AppHandle& app, Resolver done) {
    done(h(args, app));
  });
}

// A `paths` list takes precedence over `path`, even when it is empty. Entries that are not strings
// are skipped, so [1, "/a"] gives just "/a", and [1] gives an empty list, which the caller
// refuses.
std::vector<std::string> reveal_targets(const json& args) {
  std::vector<std::string> out;
  if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
    for (const auto& p : args["paths"])
      if (p.is_string()) out.push_back(p.get<std::string>());
  } else if (auto p = text_field(args, "path")) {
    out.push_back(*p);
  }
  return out;
}

// 1. Opening URLs and files with the default application.
void add_opener(Bridge& b, std::shared_ptr<PathGrants> grants) {
  add_sync(b, "plugin:opener|open_url", [](const json& args, const AppHandle&) {
    auto url = required_text(args, "url", "plugin:opener|open_url");
    if (!url) return refused(url.error().display());
    if (!bridge::opener_url_allowed(*url)) return refused("Not allowed to open url " + *url);
    return from_status(platform::opener::open_uri(*url));
  });
  add_sync(b, "plugin:opener|open_path", [grants](const json& args, const AppHandle& app) {
    auto path = required_text(args, "path", "plugin:opener|open_path");
    if (!path) return refused(path.error().display());
    // `vaultPath` is optional and only feeds the choice of roots. From here on the confined result
    // is used, not the text the page sent.
    auto target = confine(*path, grants->roots(app, text_field(args, "vaultPath")));
    if (!target) return refused(target.error().display());
    // Some targets are shown in their folder instead of being opened; open_action decides which.
    if (open_action(*target) == OpenAction::Reveal) return from_status(platform::opener::reveal(*target));
    return from_status(platform::opener::open_path(*target));
  });
  add_sync(b, "plugin:opener|reveal_item_in_dir", [grants](const json& args, const AppHandle& app) {
    auto paths = reveal_targets(args);
    if (paths.empty()) return refused("invalid args `paths` for command `plugin:opener|reveal_item_in_dir`");
    auto roots = grants->roots(app, text_field(args, "vaultPath"));
    // All or nothing: one path outside the scope refuses the call.
    std::vector<std::filesystem::path> targets;
    for (const auto& p : paths) {
      auto t = confine(p, roots);
      if (!t) return refused(t.error().display());
      targets.push_back(*t);
    }
    // Revealing starts only after each path has been confined. A reveal that fails ends the loop
    // with its error, while items before it have already been shown.
    for (const auto& t : targets)
      if (auto s = platform::opener::reveal(t); !s) return from_status(s);
    return Reply{true, nullptr};
  });
}

// 2. File and message dialogs.
void add_dialogs(Bridge& b, std::shared_ptr<Dialogs> dialogs, std::shared_ptr<PathGrants> grants) {
  // Wraps each dialog command so that, without a dialog implementation, it is refused instead of
  // reaching a null pointer. The registered handler holds its own share of `dialogs`.
  auto op = [&b, dialogs](const std::string& name, auto body) {
    b.add_facility(name, [dialogs, body](const json& args, const bridge::Caller&, const AppHandle& app, Resolver done) {
      if (!dialogs) return done(refused(kNoWindowText));
      body(*dialogs, args, app, std::move(done));
    });
  };
  op("plugin:dialog|open", [grants](Dialogs& d, const json& args, const AppHandle& app, Resolver done) {
    auto o = file_dialog_options(args);
    if (!o) return done(refused(o.error().display()));
    // These values are copied for the callback below, since `o` is gone if the answer comes after
    // this handler has returned.
    bool multiple = o->multiple, directory = o->directory;
    std::string title = o->title;
    d.pick(*o, [&d, done, multiple, directory, title, grants, app](std::vector<std::string> paths) {
      // A folder no vault may be is no choice: the user is told why, and the
      // page gets nothing, as if the dialog had been cancelled.
      if (directory)
        for (const auto& p : paths)
          if (const auto real = modules::vault::vault_fs::real_path(p);
              !modules::vault::check_root_rule(p) || (!real.empty() && !modules::vault::check_root_rule(real)))
            return d.message({std::string(modules::vault::kNoVaultFolder), title, MessageKind::Warning, {}, {}},
                             MessageButtons::Ok, [done](bool) { done({true, nullptr}); });
      // A folder the user picked is one the page may open things in, and
      // delete and rename in; a picked file one it may upload.
      for (const auto& p : paths) {
        if (!directory) {
          modules::vault::grant_picked_file(app, p);
          continue;
        }
        // The grant holds even if remembering the folder fails: that failure is only printed, and
        // the page still gets its path.
        grants->grant(p);
        if (auto kept = modules::vault::remember_chosen_folder(app, p); !kept)
          std::fprintf(stderr, "[orvane-vault] could not remember the chosen folder: %s\n",
                       kept.error().display().c_str());
      }
      // An empty list means the dialog was cancelled and gives null. This has to come before
      // front(), which needs an element. With `multiple` the page gets a list even for a single
      // path, otherwise a plain text.
      if (paths.empty()) return done({true, nullptr});
      if (multiple) return done({true, json(paths)});
      done({true, json(paths.front())});
    });
  });
  op("plugin:dialog|save", [](Dialogs& d, const json& args, const AppHandle& app, Resolver done) {
    auto o = file_dialog_options(args);
    if (!o) return done(refused(o.error().display()));
    d.save(*o, [done, app](std::optional<std::string> p) {
      // Where the user chose to save is where the page may write an export.
      if (p) modules::vault::grant_save_target(app, *p);
      // A cancelled dialog is a successful call with null, not a refusal.
      done({true, p ? json(*p) : json(nullptr)});
    });
  });
  // The three message commands differ only in their buttons and in whether the page learns the
  // answer: `message` gives null whatever was pressed, the other two give true or false.
  auto message_op = [&op](const std::string& name, MessageButtons buttons, bool answers_bool) {
    op(name, [buttons, answers_bool](Dialogs& d, const json& args, const AppHandle&, Resolver done) {
      auto o = message_dialog_options(args);
      if (!o) return done(refused(o.error().display()));
      d.message(*o, buttons, [done, answers_bool](bool yes) { done({true, answers_bool ? json(yes) : json()}); });
    });
  };
  message_op("plugin:dialog|message", MessageButtons::Ok, false);
  message_op("plugin:dialog|ask", MessageButtons::YesNo, true);
  message_op("plugin:dialog|confirm", MessageButtons::OkCancel, true);
}

// 4. Process control: restart only; exit is not granted to the page.
void add_process(Bridge& b) {
  // The page gets a reply only when the restart failed, because on success the process image is
  // replaced before there is one.
  add_sync(b, "plugin:process|restart",
           [](const json&, const AppHandle&) { return from_status(platform::restart_process()); });
}

void add_path(Bridge& b) {
  add_sync(b, "plugin:path|join", [](const json& args, const AppHandle&) {
    if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array())
      return refused("invalid args `paths` for command `plugin:path|join`: a list of texts is required");
    std::vector<std::string> parts;
    for (const auto& p : args["paths"]) {
      // One entry that is not a text refuses the whole call; skipping it would join a different
      // path from the one asked for.
      if (!p.is_string()) return refused("invalid args `paths` for command `plugin:path|join`: a list of texts is required");
      parts.push_back(p.get<std::string>());
    }
    return Reply{true, path_ops::join(parts)};
  });
  // `fn` gets the whole arguments besides the path, which basename needs for its optional `ext`.
  auto unary = [&b](const std::string& name, std::function<json(const std::string&, const json&)> fn) {
    add_sync(b, name, [name, fn](const json& args, const AppHandle&) {
      auto p = required_text(args, "path", name);
      if (!p) return refused(p.error().display());
      return Reply{true, fn(*p, args)};
    });
  };
  unary("plugin:path|normalize", [](const std::string& p, const json&) { return path_ops::normalize(p); });
  unary("plugin:path|dirname", [](const std::string& p, const json&) { return path_ops::dirname(p); });
  unary("plugin:path|extname", [](const std::string& p, const json&) { return path_ops::extname(p); });
  unary("plugin:path|is_absolute", [](const std::string& p, const json&) { return path_ops::is_absolute(p); });
  unary("plugin:path|basename", [](const std::string& p, const json& args) {
    return path_ops::basename(p, text_field(args, "ext").value_or(""));
  });
}

}  // namespace

Result<FileDialogOptions> file_dialog_options(const json& args) {
  // The options may be nested under `options` or be the arguments themselves. A null in either
  // place gives the defaults.
  const json& o = args.is_object() && args.contains("options") ? args["options"] : args;
  if (!o.is_object() && !o.is_null()) return fail(OrvaneError::validation("dialog options must be an object"));
  FileDialogOptions out;
  if (o.is_null()) return out;
  out.title = text_field(o, "title").value_or("");
  out.directory = o.value("directory", false);
  out.multiple = o.value("multiple", false);
  out.default_path = text_field(o, "defaultPath");
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (const auto& f : *it) {
      // A filter without a name or an extension list is kept with those parts empty, so the number
      // of filters matches what the page sent.
      FileFilter filter{text_field(f, "name").value_or(""), {}};
      if (f.is_object() && f.contains("extensions") && f["extensions"].is_array())
        for (const auto& e : f["extensions"])
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

Result<MessageDialogOptions> message_dialog_options(const json& args) {
  auto msg = text_field(args, "message");
  if (!msg) return fail(OrvaneError::validation("invalid args `message` for a dialog: a text is required"));
  MessageDialogOptions out;
  out.message = *msg;
  out.title = text_field(args, "title").value_or("");
  auto kind = text_field(args, "kind").value_or("info");
  // Any other kind, such as "question", falls back to Info instead of refusing the dialog.
  out.kind = kind == "warning" ? MessageKind::Warning : kind == "error" ? MessageKind::Error : MessageKind::Info;
  out.ok_label = text_field(args, "okLabel");
  out.cancel_label = text_field(args, "cancelLabel");
  return out;
}

// One PathGrants object is made per call and handed to both the opener and the dialogs. With
// separate ones, a folder picked in a dialog would not count for the opener commands.
void add_shell_facilities(Bridge& bridge, std::shared_ptr<Dialogs> dialogs) {
  auto grants = std::make_shared<PathGrants>();
  add_opener(bridge, grants);
  add_dialogs(bridge, std::move(dialogs), grants);
  add_updater_facilities(bridge);
  add_process(bridge);
  // 5. The external program (ffmpeg) is run by the back end alone; the page
  //    gets nothing of it.
  add_path(bridge);
}

}  // namespace orvane::shell
