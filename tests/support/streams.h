#pragma once

// Expected command streams as data, composed from small builders, shared by
// the operations tests and the command-line tests.

#include <QString>
#include <QStringList>

namespace zendrik::test {

inline QString num(long long n) { return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n); }

}  // namespace zendrik::test
