#pragma once

#include "devices/devices.h"
#include "image/code_image.h"
#include "link/connection.h"
#include "link/feedback.h"
#include "link/link.h"

#include <QString>

#include <array>
#include <memory>

namespace zendrik {

// Everything one front end works on: the link, the selected device, the code
// image, the COM menu state and the page-command tables. The window, the
// command line and the tests each own one.
class Session {
public:
    explicit Session(Feedback& feedback) : fb(feedback)
    {
        link.setFeedback(&fb);
        // A port that went away is no longer the chosen one: without its
        // tick the user can choose it again once the board is back.
        QObject::connect(&link, &Link::portLost, &link, [this] {
            Active_Com_Menu(link, ports, 0);
            fb.setPortPanel(QStringLiteral("Disconnect"));
        });
    }

    // Fills Write_Page_Cmd with "20" … "27" and Read_Page_Cmd with "40" … "47".
    void fillPageCommandTables()
    {
        for (int i = 0; i < 8; ++i) {
            Write_Page_Cmd[static_cast<std::size_t>(i)] = QString::number(20 + i);
            Read_Page_Cmd[static_cast<std::size_t>(i)] = QString::number(40 + i);
        }
    }

    Feedback& fb;
    Link link;
    DeviceState device;
    std::unique_ptr<CodeImage> imageStore = std::make_unique<CodeImage>();
    CodeImage& image = *imageStore;
    PortMenu ports;
    std::array<QString, 8> Write_Page_Cmd;
    std::array<QString, 8> Read_Page_Cmd;
};

}  // namespace zendrik
