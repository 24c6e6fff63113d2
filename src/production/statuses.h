#pragma once

#include "operations/outcome.h"

#include <QString>

namespace zendrik {

struct DeviceState;

// What a chip's outcome comes to: the exit status a run ends with, and the
// words the summaries and records use for it.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoBoard = 3;
inline constexpr int kExitIdMismatch = 4;
inline constexpr int kExitVerifyMismatch = 5;

// A chip cut short by a stop request that came with `signal`.
inline constexpr int stoppedStatus(int signal) { return 128 + signal; }

int exitFor(const Outcome& outcome);

// The outcome in a word or two, for the summary and the report.
QString outcomeName(const Outcome& outcome);

// What a failure's outcome tells beyond the status texts, in words: the IDs
// found for a mismatch, the first difference of a verify, else its detail.
QString failureCause(const DeviceState& device, const Outcome& outcome);

// A failure's detail for its record, never empty: `cause` (what the outcome
// tells, else the status text the chip left), `stopped` (why the run was
// cut short) when there is nothing else, the bank, block and flash address
// the failure was at, and whether the port was lost.
QString failureDetail(const QString& cause, const Outcome& outcome, const QString& stopped, bool portLost);

// A stop request that came with `signal`, in words: "interrupted" (SIGINT),
// "stopped by SIGTERM".
QString stoppedText(int signal);

// The ID the chip answered with, for the summary: the matching one, else
// whatever was there instead, "-" for none.
QString foundId(const DeviceState& device, const Outcome& outcome);

}  // namespace zendrik
