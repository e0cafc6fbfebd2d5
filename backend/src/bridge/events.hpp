#pragma once
// The names of the events the back end pushes to the page.

#include "events.hpp"

namespace orvane::bridge {

inline constexpr const char* kReportGenerationUpdated = "report-generation-updated";
inline constexpr const char* kMemoryProposalUpdated = "memory-proposal-updated";
inline constexpr const char* kCloudReady = "cloud-ready";
inline constexpr const char* kCloudError = "cloud-error";

// The emitter itself lives below the application handle.
using orvane::EventEmitter;

}  // namespace orvane::bridge
