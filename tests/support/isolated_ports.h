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

// Unsets $ZENDRIK_COM1 … 8 for as long as it lives, whatever the machine
// running the test has set, so that the ports file and the ports present
// decide.
class NoPortEnvironment {
public:
    NoPortEnvironment()
    {
        for (int n = 1; n <= 8; ++n) {
            saved_[n - 1] = qgetenv(name(n).constData());
            qunsetenv(name(n).constData());
        }
    }
    ~NoPortEnvironment()
    {
        for (int n = 1; n <= 8; ++n)
            if (!saved_[n - 1].isEmpty())
                qputenv(name(n).constData(), saved_[n - 1]);
    }
    NoPortEnvironment(const NoPortEnvironment&) = delete;
    NoPortEnvironment& operator=(const NoPortEnvironment&) = delete;

private:
    static QByteArray name(int n) { return QByteArray("ZENDRIK_COM") + QByteArray::number(n); }
    QByteArray saved_[8];
};

}  // namespace zendrik::test
