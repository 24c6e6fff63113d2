#pragma once

namespace zendrik {
class StopToken;
}

namespace zendrik::cli {

class Console;

// --loop: the operator's word for the next chip. Enter goes on; "q" or the
// end of input stops. A stop request ends the wait too.
bool operatorWantsNext(Console& console, const StopToken& stop);

}  // namespace zendrik::cli
