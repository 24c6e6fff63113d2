// How the long-running programs, the window and the virtual board, take
// the way they were started: with standard descriptors closed (a service
// manager, "prog <&- >&- 2>&-") and with SIGHUP ignored (nohup). The command
// line's own cases run in tests/cli, where its inputs are checked.

#include "devices/devices.h"
#include "settings/config.h"
#include "support/child_start.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

struct Program {
    const char* name;
    QStringList args;
};

class ProcessStart : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Whole settings with no port: the window opens without a message box.
        QFile f(dir.filePath(QStringLiteral("config.jqx")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(formatConfig({0, kDefaultDeviceIndex, 0, true, false}));
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENDRIK_CONFIG"), f.fileName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
    }

    void TearDown() override
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    void start(const ChildStart& how)
    {
        startAs(p, how);
        p.start(QStringLiteral(ZENDRIK_BIN_DIR "/") + QLatin1String(GetParam().name), GetParam().args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Still running after `ms`.
    bool runsOn(int ms) { return !p.waitForFinished(ms); }

    QTemporaryDir dir;
    QProcess p;
};

// Each closed descriptor gets /dev/null before anything else can take its
// number, and keeps it while the program runs.
TEST_P(ProcessStart, ClosedStandardDescriptorsGetDevNull)
{
    start({{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, {}});
    auto allNull = [&] {
        for (int fd = 0; fd <= 2; ++fd)
            if (descriptorTarget(p.processId(), fd) != QLatin1String("/dev/null"))
                return false;
        return true;
    };
    QDeadlineTimer deadline(10000);
    while (!allNull() && p.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(runsOn(1000)) << "ended with " << p.exitCode();
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(descriptorTarget(p.processId(), fd), QStringLiteral("/dev/null")) << "descriptor " << fd;
}

// Under nohup SIGHUP stays ignored: the program runs on.
TEST_P(ProcessStart, SighupIgnoredAtStartStaysIgnored)
{
    start({{}, {SIGHUP}});
    ASSERT_TRUE(runsOn(1500));  // past its start-up
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    EXPECT_TRUE(runsOn(1000)) << "ended by SIGHUP";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProcessStart,
                         ::testing::Values(Program{"zendrik", {}}, Program{"zendrik-board", {}}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name) == "zendrik" ? "Window" : "Board";
                         });

}  // namespace
