#pragma once

namespace zendrik {
class StopToken;
}

namespace zendrik::cli {

class Console;

// --loop: the operator's word for the next chip. Only an empty answer
// (Enter) goes on; q, quit, exit (any case) or the end of input stop; any
// other answer is refused and asked again. A stop request ends the wait too.
bool operatorWantsNext(Console& console, const StopToken& stop);

}  // namespace zendrik::cli
