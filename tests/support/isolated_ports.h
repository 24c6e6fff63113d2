#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zendrik::test {

// Keeps the machine's real serial ports out of a test: while it lives, COM1
// to COM8 map to paths that do not exist, until a test points one at a
// board with use().
class IsolatedPorts {
public:
    IsolatedPorts()
    {
        for (int n = 1; n <= 8; ++n)
            qputenv(name(n), dir_.filePath(QStringLiteral("none")).toLocal8Bit());
    }
    ~IsolatedPorts()
    {
        for (int n = 1; n <= 8; ++n)
            qunsetenv(name(n));
    }
    IsolatedPorts(const IsolatedPorts&) = delete;
    IsolatedPorts& operator=(const IsolatedPorts&) = delete;

    void use(int n, const QString& path) { qputenv(name(n), path.toLocal8Bit()); }

private:
    static QByteArray name(int n) { return QByteArray("ZENDRIK_COM") + QByteArray::number(n); }
    QTemporaryDir dir_;
};

}  // namespace zendrik::test
