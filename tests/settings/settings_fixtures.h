/*
 * Test helpers for the settings tests. FakeConfigTarget keeps the window's settings controls in
 * plain public fields and records each port-item click, with an optional hook run after the click
 * is recorded. ScopedPortEnv sets a port's environment variable for the lifetime of the guard.
 * writeBytes and readBytes read and write whole files.
 */
#pragma once

#include "devices/devices.h"
#include "operations/config_ops.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <vector>

namespace zendrik::test {

// The window's settings controls, starting as the window starts: device 14,
// protection 0, auto-reload ticked, verify not ticked.
class FakeConfigTarget : public ConfigTarget {
public:
    int deviceIndex() const override { return device; }
    // setIndex accepts -1 through count-1; for example, with a count of 3, both 3 and -2 are
    // rejected. A rejected index returns false and leaves the field unchanged.
    bool setDeviceIndex(int index) override { return setIndex(device, index, static_cast<int>(kDeviceCount)); }
    int protectionIndex() const override { return protection; }
    bool setProtectionIndex(int index) override
    {
        return setIndex(protection, index, static_cast<int>(kProtectionCount));
    }
    bool autoReload() const override { return reload; }
    void setAutoReload(bool t) override { reload = t; }
    bool verifyAfterProgram() const override { return verify; }
    void setVerifyAfterProgram(bool t) override { verify = t; }
    void comItemClicked(int n) override
    {
        clicks.push_back(n);
        // The click is stored before the hook runs, so the hook already sees it in clicks.
        if (onClick)
            onClick(n);
    }

    int device = kDefaultDeviceIndex;
    int protection = 0;
    bool reload = true;
    bool verify = false;
    std::vector<int> clicks;
    std::function<void(int)> onClick;

private:
    static bool setIndex(int& field, int index, int count)
    {
        if (index < -1 || index >= count)
            return false;
        field = index;
        return true;
    }
};

// Sets ZENDRIK_COMn for the lifetime of the object.
class ScopedPortEnv {
public:
    ScopedPortEnv(int n, const QString& path) : name_(QByteArray("ZENDRIK_COM") + QByteArray::number(n))
    {
        // QFile::encodeName turns the path into the local 8-bit file-name encoding; the destructor
        // unsets the variable rather than restoring any earlier value.
        qputenv(name_.constData(), QFile::encodeName(path));
    }
    ~ScopedPortEnv() { qunsetenv(name_.constData()); }
    ScopedPortEnv(const ScopedPortEnv&) = delete;
    ScopedPortEnv& operator=(const ScopedPortEnv&) = delete;

private:
    QByteArray name_;
};

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Returns false both when the open fails and when the write is short.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // An unreadable file yields an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace zendrik::test
