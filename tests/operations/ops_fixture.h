#pragma once

#include "devices/devices.h"
#include "image/hex_writer.h"
#include "operations/connection.h"
#include "operations/chip_ops.h"
#include "operations/file_ops.h"
#include "operations/session.h"
#include "support/board_process.h"
#include "support/recording_feedback.h"
#include "support/streams.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zendrik::test {

// A session connected to a virtual board with a chosen chip; the board's
// log and the recorded texts start empty once connected.
class OpsFixture : public ::testing::Test {
protected:
    void connectTo(const char* device, const QStringList& boardArgs = {}, const char* selected = nullptr)
    {
        QStringList args{QStringLiteral("--device"), QString::fromLatin1(device)};
        ASSERT_TRUE(board.start(args + boardArgs)) << "virtual board did not start";
        s.link.setPortPath(1, board.path());
        select(selected ? selected : device);
        (void)chooseComPort(s, 1);
        ASSERT_EQ(fb.status, QStringLiteral("Connect Ready."));
        board.clearLog();
        fb.events.clear();
        fb.progressCalls = 0;
    }
    void select(const char* name)
    {
        index = *findDevice(name);
        Select_Device(s.device, index);
    }
    const DeviceInfo& device() const { return kDevices[static_cast<std::size_t>(index)]; }

    // Puts `flash` into Code_Buffer from address 0, as a file would.
    void setImage(const QByteArray& flash, bool lower = false)
    {
        const QByteArray hex = lower ? flash.toHex() : flash.toHex().toUpper();
        for (qsizetype i = 0; i < flash.size(); ++i) {
            s.image.Code_Buffer[static_cast<std::size_t>(i)] = ByteText(hex[2 * i], hex[2 * i + 1]);
            s.image.hasData.set(static_cast<std::size_t>(i));
        }
    }
    QString writeHex(const QString& name, const QByteArray& bytes)
    {
        const QString path = board.tempPath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Stops the board and returns the flash it ended with.
    QByteArray finalFlash()
    {
        board.stop();
        return board.flash();
    }

    BoardProcess board;
    RecordingFeedback fb;
    Session s{fb};
    int index = 0;
};

}  // namespace zendrik::test
