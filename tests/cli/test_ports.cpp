// The command line's view of the ports: the table of `ports` and the search
// of `-p auto`, fed with ports of the test's own through the lister seam.

#include "cli/listings.h"
#include "link/ports.h"
#include "operations/connection.h"
#include "operations/session.h"
#include "support/board_process.h"
#include "support/recording_feedback.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/isolated_ports.h"

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {


TEST(PortTable, ShowsPathPresenceAndWhatTheSystemKnowsOfAnAdapter)
{
    NoPortEnvironment clean;
    SerialPortInfo ftdi;
    ftdi.device = QStringLiteral("/dev/ttyUSB0");
    ftdi.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ftdi.description = QStringLiteral("FT232R USB UART");
    ftdi.manufacturer = QStringLiteral("FTDI");
    ftdi.serialNumber = QStringLiteral("A50285BI");
    ftdi.vendorId = 0x0403;
    ftdi.productId = 0x6001;
    ftdi.usb = true;
    SerialPortInfo uart;
    uart.device = QStringLiteral("/dev/ttyS0");
    PortMap ports([&] { return std::vector<SerialPortInfo>{uart, ftdi}; });
    // COM5 names a plain file: it exists, but no port is there (as the
    // COM menu sees it).
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("not-a-tty"));
    QFile(plain).open(QIODevice::WriteOnly);
    ports.setPinned({{4, QStringLiteral("/nonexistent/ttyUSB9")}, {5, plain}});

    const QStringList rows = QString::fromLocal8Bit(cli::portTable(ports)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("Port  Path")));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("COM1  ") + ftdi.byId + QStringLiteral("  present")));
    EXPECT_TRUE(rows[1].endsWith(QLatin1String("  FT232R USB UART, FTDI, serial A50285BI, 0403:6001"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QLatin1String("COM2  /dev/ttyS0 ")));
    EXPECT_TRUE(rows[2].endsWith(QLatin1String("present")));
    EXPECT_TRUE(rows[4].startsWith(QLatin1String("COM4  /nonexistent/ttyUSB9 ")));
    EXPECT_TRUE(rows[4].endsWith(QLatin1String("not found")));
    EXPECT_TRUE(rows[5].startsWith(QStringLiteral("COM5  ") + plain));
    EXPECT_TRUE(rows[5].endsWith(QLatin1String("not found")));
    EXPECT_TRUE(rows[3].startsWith(QLatin1String("COM3  - ")));
}

// Two boards on two USB adapters, the first silent: -p auto takes the one
// that answers, and never probes a built-in UART.
TEST(FindBoard, TakesTheFirstAdapterThatAnswers)
{
    NoPortEnvironment clean;
    BoardProcess silent, answering, onUart;
    ASSERT_TRUE(silent.start({QStringLiteral("--silent"), QStringLiteral("90")}));
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(onUart.start());
    // Stable names as udev makes them: links to the terminals.
    QTemporaryDir byId;
    auto usbPort = [&](const QString& device, const char* name) {
        SerialPortInfo p;
        p.device = device;
        p.byId = byId.filePath(QLatin1String(name));
        EXPECT_TRUE(QFile::link(device, p.byId));
        p.usb = true;
        return p;
    };
    SerialPortInfo uart;
    uart.device = onUart.path();
    const std::vector<SerialPortInfo> present{uart, usbPort(answering.path(), "usb-b"), usbPort(silent.path(), "usb-a")};
    RecordingFeedback fb;
    Session s{fb};
    s.link.ports().setLister([&] { return present; });
    // COM1 is the UART's number only when no adapter comes first: here the
    // adapters take COM1 (usb-a, silent) and COM2 (usb-b), the UART COM3.
    const std::vector<int> found = findBoards(s, false);
    EXPECT_EQ(found, std::vector<int>{2});
    EXPECT_EQ(s.link.Com_Port, 0);  // left closed
    EXPECT_TRUE(fb.texts().isEmpty());  // quietly
    EXPECT_FALSE(silent.commands().isEmpty());
    EXPECT_EQ(answering.commands(), QStringList(2, QStringLiteral("90\r")));
    EXPECT_TRUE(onUart.commands().isEmpty());

    // The answering adapter is unplugged: its link goes, and its terminal is
    // not probed again (its number may already belong to someone else).
    answering.stop();
    QFile::remove(present[1].byId);
    s.link.ports().setLister([&] { return std::vector<SerialPortInfo>{present[0], present[2]}; });
    silent.clearLog();
    EXPECT_TRUE(findBoards(s, true).empty());
    EXPECT_FALSE(silent.commands().isEmpty());
}

}  // namespace
