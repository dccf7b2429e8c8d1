/*
 * Plays and network reports that follow a script written by the test. The maker adds a record to
 * the shared log and gives the new play its index; the play takes its outcomes from that log on
 * update and writes the calls it receives into its own record, which stays readable after the play
 * is gone. The monitor posts one report at a time to the completion queue, and each report queues
 * its successor.
 */
#include "support/ScreenFakes.h"

namespace testsupport {
namespace {

class ScriptedPlay final : public views::HostedGame {
public:
    ScriptedPlay(play::GameHost& host, std::shared_ptr<PlayLog> log, std::size_t index)
        : host(host), log(std::move(log)), index(index) {}
    ~ScriptedPlay() override { entry().destroyed = true; }

    float width() const override { return float(log->made[index].request.stageWidth); }
    float height() const override { return float(log->made[index].request.stageHeight); }
    void drawAt(platform::Graphics& graphics, platform::PointF corner) override {
        graphics.fillRect({corner.x, corner.y, width(), height()}, platform::Color::rgb(0x9BD19B));
    }
    void update() override {
        if (paused || stopped) return;
        // A win goes before a loss: with both set, the loss waits for a later update. Each is
        // cleared before the host hears of it, so it is reported once.
        if (log->winNext) {
            const play::Score score = *log->winNext;
            log->winNext.reset();
            host.levelComplete(score);   // may destroy this object: nothing after
            return;
        }
        if (log->loseNext) {
            log->loseNext = false;
            host.gameOver();
        }
    }
    void togglePause(bool on) override {
        paused = on;
        entry().calls.push_back(on ? "pause" : "resume");
    }
    void doReset() override { entry().calls.push_back("reset"); }
    std::optional<play::Replay> recording() override { return log->recording; }
    void finishDestroy() override {
        stopped = true;
        entry().calls.push_back("finishDestroy");
    }
    void menuDestroy() override {
        stopped = true;
        entry().calls.push_back("menuDestroy");
    }

private:
    // Looked up by index each time, because making another play may move the vector's elements and
    // leave a kept reference dangling.
    PlayLog::Made& entry() { return log->made[index]; }
    play::GameHost& host;
    std::shared_ptr<PlayLog> log;
    std::size_t index;
    bool paused = false;
    bool stopped = false;
};

} // namespace

views::GameMaker scriptedPlays(std::shared_ptr<PlayLog> log) {
    return [log](play::GameHost& host, const views::GameRequest& request) -> std::unique_ptr<views::HostedGame> {
        log->made.push_back({request, {}, false});
        return std::make_unique<ScriptedPlay>(host, log, log->made.size() - 1);
    };
}

void ScriptedMonitor::start(const std::string&, std::function<void(bool)> report) { next(0, std::move(report)); }

void ScriptedMonitor::next(std::size_t index, std::function<void(bool)> report) {
    if (stopped || index >= reports.size()) return;
    completions.post(alive.bind(std::function<void()>([this, index, report] {
        report(reports[index]);
        // The report may itself call stop(); next() then finds `stopped` set and queues nothing
        // more.
        next(index + 1, report);
    })));
}

} // namespace testsupport
