// The production layer as a second front end meets it: a plan, a run driven
// round by round from the test's thread, the events each board reports from
// its own thread, and a stop token the caller owns.

#include "image/hex_writer.h"
#include "operations/chip_ops.h"
#include "production/board_display.h"
#include "production/board_events.h"
#include "production/plan.h"
#include "production/queued_events.h"
#include "production/run.h"
#include "production/run_file.h"
#include "production/statuses.h"
#include "production/stop_token.h"
#include "support/board_process.h"
#include "support/streams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Every event, with the thread it came on.
class RecordedEvents : public BoardEvents {
public:
    void status(int board, const QString& text) override { add(board, QStringLiteral("status:") + text); }
    void message(int board, const QString& text) override { add(board, QStringLiteral("box:") + text); }
    void alert(int board, int kind) override { add(board, QStringLiteral("alert:%1").arg(kind)); }
    void result(int board, const ChipResult& r) override
    {
        add(board, QStringLiteral("result:%1").arg(r.status));
        std::lock_guard lock(mutex_);
        results[board].push_back(r);
    }

    std::mutex mutex_;
    std::map<int, QStringList> texts;
    std::map<int, std::set<std::thread::id>> threads;
    std::map<int, std::vector<ChipResult>> results;

private:
    void add(int board, const QString& text)
    {
        std::lock_guard lock(mutex_);
        texts[board] << text;
        threads[board].insert(std::this_thread::get_id());
    }
};

class ProductionRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (auto& b : boards)
            ASSERT_TRUE(b.start()) << "virtual board did not start";
    }

    std::shared_ptr<const RunFile> file(const QString& name, const QByteArray& flash)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(formatHexFile(flash));
        f.close();
        RecordedEvents quiet;
        StopToken never;
        BoardDisplay display(quiet, 0, never);
        RunFileLoad loaded = loadRunFile(display, f.fileName(), kDefaultDeviceIndex, {}, never);
        EXPECT_TRUE(loaded.outcome.ok()) << loaded.outcome.detail.toStdString();
        return loaded.file;
    }

    std::shared_ptr<RunPlan> programPlan()
    {
        auto plan = std::make_shared<RunPlan>();
        plan->task = ChipTask{.name = "program", .run = &autoProgram, .writesProtection = true, .verifies = true};
        plan->device = kDefaultDeviceIndex;
        plan->verify = false;
        plan->recording = true;
        for (const auto& b : boards)
            plan->targets.push_back(pathTarget(b.path()));
        return plan;
    }

    QTemporaryDir dir;
    BoardProcess boards[2];
};

// Two rounds with a file replaced between them: each round's chips get that
// round's file, every event of a board comes on one thread of its own (never
// the caller's), and each record names the file its chip got.
TEST_F(ProductionRunTest, EachRoundTakesItsOwnFileAndEventsComeFromTheBoardThreads)
{
    const DeviceInfo& d = dev("CY8C27443");
    const QByteArray first = patternImage(d.flashBytes(), 3);
    const QByteArray second = patternImage(d.flashBytes(), 4);
    const auto fileA = file(QStringLiteral("a.hex"), first);
    const auto fileB = file(QStringLiteral("b.hex"), second);
    ASSERT_TRUE(fileA && fileB);

    RecordedEvents events;
    StopToken stop;
    const auto plan = programPlan();
    {
        ProductionRun run(plan, events, stop);
        run.round(fileA);
        run.round(fileB);
        run.finish();
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(run.tally(b).passes, 2);
            EXPECT_EQ(run.tally(b).worstStatus, kExitOk);
        }
    }
    std::set<std::thread::id> seen;
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        ASSERT_EQ(events.threads[b].size(), 1u);
        EXPECT_NE(*events.threads[b].begin(), std::this_thread::get_id());
        seen.insert(*events.threads[b].begin());
        EXPECT_EQ(events.texts[b].first(), QStringLiteral("status:Connect Ready."));
        EXPECT_EQ(events.texts[b].filter(QStringLiteral("result:")), QStringList(2, QStringLiteral("result:0")));
        ASSERT_EQ(events.results[b].size(), 2u);
        const QJsonObject r1 = QJsonDocument::fromJson(events.results[b][0].record).object();
        const QJsonObject r2 = QJsonDocument::fromJson(events.results[b][1].record).object();
        EXPECT_EQ(r1[QStringLiteral("file")].toString(), fileA->path);
        EXPECT_EQ(r1[QStringLiteral("file_sha256")].toString(), fileA->sha256);
        EXPECT_EQ(r2[QStringLiteral("file")].toString(), fileB->path);
        EXPECT_EQ(r2[QStringLiteral("outcome")].toString(), QStringLiteral("done"));
        EXPECT_EQ(r2[QStringLiteral("port")].toString(), boards[b].path());
        boards[b].stop();
        EXPECT_EQ(boards[b].flash(), second);
    }
    EXPECT_EQ(seen.size(), 2u);
}

// A stop belongs to the run that was stopped: its chips end as stopped,
// with the signal's status and nothing said after the stop, and a later run
// with a token of its own works as if nothing had happened.
TEST_F(ProductionRunTest, AStopEndsItsOwnRunOnly)
{
    const DeviceInfo& d = dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 7);
    const auto image_file = file(QStringLiteral("image.hex"), image);
    ASSERT_TRUE(image_file);
    const auto plan = programPlan();
    {
        RecordedEvents events;
        StopToken stop;
        stop.request(SIGTERM);
        ProductionRun run(plan, events, stop);
        run.round(image_file);
        run.finish();
        for (int b = 0; b < 2; ++b) {
            ASSERT_EQ(events.results[b].size(), 1u);
            const ChipResult& r = events.results[b][0];
            EXPECT_TRUE(r.stopped);
            EXPECT_EQ(r.status, 128 + SIGTERM);
            EXPECT_TRUE(r.record.isEmpty());  // a chip cut short with no serial number is not recorded
            EXPECT_EQ(events.texts[b], QStringList{QStringLiteral("result:143")});
        }
    }
    RecordedEvents events;
    StopToken stop;
    ProductionRun run(plan, events, stop);
    run.round(image_file);
    run.finish();
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(run.tally(b).worstStatus, kExitOk);
        boards[b].stop();
        EXPECT_EQ(boards[b].flash(), image);
    }
}

// A front end with a thread of its own (a window) gets every event on that
// thread while its event loop runs; the round is started without blocking it.
TEST_F(ProductionRunTest, QueuedEventsReachTheFrontEndsOwnThread)
{
    RecordedEvents events;
    QObject frontEnd;
    QueuedEvents queued(&frontEnd, events);
    StopToken stop;
    auto plan = std::make_shared<RunPlan>();
    plan->task = ChipTask{.name = "id", .run = &readId};
    plan->device = kDefaultDeviceIndex;
    for (const auto& b : boards)
        plan->targets.push_back(pathTarget(b.path()));
    ProductionRun run(plan, queued, stop);
    run.startRound(nullptr);
    const QDeadlineTimer deadline(30000);
    auto results = [&] {
        std::lock_guard lock(events.mutex_);
        return events.results.size() == 2 && events.results[0].size() == 1 && events.results[1].size() == 1;
    };
    while (!results() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    run.waitForRound();
    run.finish();
    ASSERT_TRUE(results());
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(events.threads[b], std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(events.texts[b].first(), QStringLiteral("status:Connect Ready."));
        EXPECT_EQ(events.texts[b].last(), QStringLiteral("result:0"));
        EXPECT_EQ(events.results[b][0].outcome.value, qs(dev("CY8C27443").deviceId));
    }
}

}  // namespace
