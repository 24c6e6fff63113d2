#pragma once

namespace zendrik {
class ProductionRun;
struct RunPlan;
}

namespace zendrik::cli {

class Console;
struct CliOptions;

// The table after a run on several boards, or a loop: per board the last
// chip's ID, result and time, or with --loop the chips passed and failed
// and the serial numbers the chips took.
void printSummary(Console& console, const CliOptions& options, const RunPlan& plan, const ProductionRun& run);

}  // namespace zendrik::cli
