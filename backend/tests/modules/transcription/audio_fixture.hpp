#pragma once
// Audio tests: a TMPDIR of their own, real ffmpeg fixtures made with lavfi,
// and fake ffmpeg scripts in a folder the runner is pointed at.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "modules/transcription/normalize.hpp"
#include "modules/transcription/temp_files.hpp"
#include "net/fake_peer.hpp"
#include "platform/process.hpp"
#include "platform/process_control.hpp"
#include "support/temp_dir.hpp"

namespace orvane::test_support {

namespace fs = std::filesystem;

// The real ffmpeg the build links beside the test binary.
inline fs::path real_ffmpeg() { return platform::installed_executable().parent_path() / "ffmpeg"; }

// Runs the real ffmpeg (quiet) to make a fixture; the test fails when it does.
inline void make_audio(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-v", "error", "-nostdin"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = platform::run_program(real_ffmpeg(), all);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->code, 0) << r->err;
}

// `seconds` of a tone into `out`, in the format its extension names.
inline void tone(const fs::path& out, double seconds, int rate = 16000, const std::vector<std::string>& codec = {}) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                                    ":duration=" + std::to_string(seconds)};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back("-y");
  args.push_back(out.string());
  make_audio(args);
}

// A test with its own temporary folder ($TMPDIR) and an app handle.
class AudioTest : public ::testing::Test {
 protected:
  TempDir tmp;
  EnvVar tmpdir{"TMPDIR", tmp.path().string()};
  AppHandle app;

  fs::path temp_folder() { return *modules::transcription::temp_files::temp_folder(); }

  // A fake `ffmpeg` shell script; the runner uses it from now on.
  fs::path fake_ffmpeg(const std::string& body) {
    fs::path dir = tmp / "sidecar";
    fs::create_directories(dir);
    fs::path p = dir / "ffmpeg";
    write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    app.manage(std::make_shared<modules::transcription::normalize::SidecarFolder>(
        modules::transcription::normalize::SidecarFolder{dir}));
    return p;
  }

  // Files in a folder, names only.
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace orvane::test_support
