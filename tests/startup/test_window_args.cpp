// The window's command line, judged before Qt starts: Qt's own options and
// their values are passed over, the rest is the program's.

#include "ui/window_args.h"

#include <gtest/gtest.h>

using namespace zendrik;

namespace {

TEST(WindowArguments, QtOptionsArePassedOverAndTheRestIsJudged)
{
    using Text = WindowArguments::Text;
    struct Case {
        QStringList args;
        QString file;
        QString error;
        Text text = Text::None;
    };
    const QString unknown = QStringLiteral("Unknown option 'bogus'.");
    const QString two = QStringLiteral("only one FILE can be loaded");
    const Case cases[] = {
        {{}, {}, {}},
        {{"a.hex"}, "a.hex", {}},
        {{"--bogus"}, {}, unknown},
        {{"a.hex", "b.hex"}, {}, two},
        // A value of Qt's is not a FILE: one dash or two, apart or after "=".
        {{"-platform", "offscreen", "a.hex"}, "a.hex", {}},
        {{"--platform", "offscreen", "-style", "Fusion", "a.hex"}, "a.hex", {}},
        {{"-style=Fusion", "-stylesheet", "x.qss", "a.hex"}, "a.hex", {}},
        {{"-session", "1a2b", "-qwindowtitle", "bench 2", "a.hex"}, "a.hex", {}},
        {{"-display", ":1", "-geometry", "+10+10", "-name", "z", "a.hex"}, "a.hex", {}},
        {{"-reverse", "-widgetcount", "a.hex"}, "a.hex", {}},
        {{"-qmljsdebugger=port:3768", "a.hex"}, "a.hex", {}},
        {{"-style", "Fusion", "a.hex", "b.hex"}, {}, two},
        {{"-platform", "offscreen", "--bogus"}, {}, unknown},
        // Qt's flags take no value: what follows is ours.
        {{"-reverse", "--bogus"}, {}, unknown},
        // After "--" everything is a FILE.
        {{"--", "-style"}, "-style", {}},
        {{"-style", "Fusion", "--", "-platform", "x"}, {}, two},
        // --help and --version win over anything else, the first of them.
        {{"--bogus", "--version", "--help"}, {}, {}, Text::Version},
        {{"a.hex", "b.hex", "-h"}, {}, {}, Text::Help},
        {{"--", "--help"}, "--help", {}},
    };
    for (const Case& c : cases) {
        const WindowArguments w = parseWindowArguments(c.args);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(w.file, c.file) << name;
        EXPECT_EQ(w.error, c.error) << name;
        EXPECT_EQ(w.text, c.text) << name;
    }
}

}  // namespace
