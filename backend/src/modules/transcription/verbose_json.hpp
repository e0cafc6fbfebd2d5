#pragma once
// The verbose JSON answer of OpenAI-compatible transcription services.

#include <string_view>

#include "modules/transcription/transcription.hpp"

namespace orvane::modules::transcription::verbose_json {

// Segments from "segments", else (only when they carry speakers) from the
// "words", consecutive words of one speaker joined.
Result<Transcript> parse_verbose_json(std::string_view body);

}  // namespace orvane::modules::transcription::verbose_json
