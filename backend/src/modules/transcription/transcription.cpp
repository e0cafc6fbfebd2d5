/*
 * Turns transcripts into JSON and uploads one audio file as a multipart POST. The JSON of a
 * transcript is built from that of its segments, in order. `send` puts the API key into the header
 * as given, so `check_key` has to run before it.
 */
#include "modules/transcription/transcription.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::transcription {

void to_json(nlohmann::ordered_json& j, const TranscriptSegment& s) {
  j = nlohmann::ordered_json::object();
  j["start"] = s.start;
  j["end"] = s.end;
  j["speaker"] = s.speaker ? nlohmann::ordered_json(*s.speaker) : nlohmann::ordered_json(nullptr);
  j["text"] = s.text;
}

void to_json(nlohmann::ordered_json& j, const Transcript& t) {
  j = nlohmann::ordered_json::object();
  j["text"] = t.text;
  nlohmann::ordered_json segs = nlohmann::ordered_json::array();
  for (const auto& s : t.segments) segs.push_back(s);
  j["segments"] = std::move(segs);
}

namespace upload {


Status check_key(std::string_view key) {
  // Read as unsigned, so bytes from 0x80 up pass instead of comparing as negative; an empty key
  // passes too.
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return fail(OrvaneError::validation("The API key contains control characters"));
  return {};
}

Result<net::Response> send(const net::HttpClient& client, const Request& req, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(OrvaneError::file_not_found("Audio file not found at: " + path.string()));
  std::string filename = path.filename().native();
  // Only the name told to the server changes; the file is still read from `path`.
  if (filename.empty() || !text::valid_utf8(filename)) filename = "audio.wav";

  net::MultipartForm form;
  if (int e = form.add_file("file", filename, "application/octet-stream", path))
    return fail(OrvaneError::file_read("Failed to read file: " + vault::vault_fs::errno_text(e)));
  form.add_field("model", req.model);
  if (req.language) form.add_field("language", *req.language);
  form.add_field("response_format", "verbose_json");
  // The content type is taken from the form before the form is moved into the request below.
  net::Headers headers{{"Authorization", "Bearer " + req.api_key}, {"Content-Type", form.content_type()}};
  auto reply = client.send(req.url, headers, std::move(form));
  if (!reply) return fail(reply.error().error());
  // A body that broke off is a failure even though a status arrived. The status itself is not
  // judged here: a 401 comes back as a normal reply.
  if (reply->body_error) return fail(OrvaneError::network("Failed to read response body: " + *reply->body_error));
  return std::move(*reply);
}

}  // namespace upload

}  // namespace orvane::modules::transcription
