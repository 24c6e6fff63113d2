#pragma once

#include <QByteArray>
#include <QString>

namespace zendrik::cli {

// Rows of 16 bytes: address, the bytes in hex, the bytes as characters.
QByteArray hexDump(const QByteArray& bytes);

// A command or reply as the -v trace shows it: CR, LF, backslash and any
// other byte outside printable ASCII escaped.
QString traceText(const QByteArray& bytes);

}  // namespace zendrik::cli
