#pragma once

#include <QString>

namespace zendrik {

// The system's text for an errno value ("No space left on device"). Safe on
// any thread: it never hands out the C library's shared buffer.
QString systemText(int error);

}  // namespace zendrik
