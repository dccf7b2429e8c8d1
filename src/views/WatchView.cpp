#include "views/WatchView.h"

#include "menu/ButtonSkins.h"
#include "platform/Clock.h"
#include "platform/ForwardingGraphics.h"
#include "platform/Services.h"
#include "play/Game.h"
#include "play/PlayState.h"
#include "scene/Canvas.h"
#include "views/PlayGuide.h"
#include "views/Records.h"

#include <algorithm>
#include <cmath>

namespace views {
namespace {

// The screen's clock run at a rate: twice as fast, the play's updates come due twice as often,
// each still standing for 1/30 s. Changing the rate never moves the time already counted.
class RateClock final : public platform::Clock {
public:
    explicit RateClock(const platform::Clock& base) : base(base), baseAnchor(base.nowMicros()) {}
    platform::Micros nowMicros() const override { return ownAnchor + (base.nowMicros() - baseAnchor) * rate; }
    void setRate(int timesAsFast) {
        ownAnchor = nowMicros();
        baseAnchor = base.nowMicros();
        rate = timesAsFast;
    }
    int getRate() const { return rate; }

private:
    const platform::Clock& base;
    platform::Micros baseAnchor;
    platform::Micros ownAnchor = 0;
    int rate = 1;
};

// The screen's graphics seen as a stage of the recording's size: a play recorded on another stage
// is played on its own (so its presses land where they did) and drawn scaled to fit the screen's,
// centred, and nothing of it outside that area. Pictures, fonts and text come from the screen's
// graphics unchanged.
class FittedGraphics final : public platform::ForwardingGraphics {
public:
    FittedGraphics(platform::Graphics& target, int width, int height) : ForwardingGraphics(target), w(width), h(height) {}
    void place(platform::PointF corner) {
        s = std::min(float(target.width()) / float(w), float(target.height()) / float(h));
        ox = corner.x + (float(target.width()) - float(w) * s) / 2;
        oy = corner.y + (float(target.height()) - float(h) * s) / 2;
    }

    int width() const override { return w; }
    int height() const override { return h; }
    void clear(platform::Color colour) override { target.fillRect(map(platform::RectF{0, 0, float(w), float(h)}), colour); }
    using Graphics::drawImage;
    void drawImage(const platform::Image& image, platform::RectF source, platform::RectF destination,
                   const platform::DrawOptions& options) override {
        target.drawImage(image, source, map(destination), options);
    }
    void fillRect(platform::RectF rect, platform::Color colour) override { target.fillRect(map(rect), colour); }
    void strokeRect(platform::RectF rect, platform::Color colour) override { target.strokeRect(map(rect), colour); }
    void drawLine(platform::PointF from, platform::PointF to, platform::Color colour) override {
        target.drawLine(map(from), map(to), colour);
    }
    void drawPolyline(const std::vector<platform::PointF>& points, bool closed, platform::Color colour) override {
        target.drawPolyline(map(points), closed, colour);
    }
    void fillTriangles(const std::vector<platform::PointF>& vertices, platform::Color colour) override {
        target.fillTriangles(map(vertices), colour);
    }
    void setClip(std::optional<platform::RectF> clip) override {
        const platform::RectF area = map(platform::RectF{0, 0, float(w), float(h)});
        if (!clip) {
            target.setClip(area);
            return;
        }
        const platform::RectF asked = map(*clip);
        const float left = std::max(asked.x, area.x), top = std::max(asked.y, area.y);
        const float right = std::min(asked.x + asked.w, area.x + area.w);
        const float bottom = std::min(asked.y + asked.h, area.y + area.h);
        target.setClip(platform::RectF{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)});
    }
    void present() override {}
    bool saveScreenshot(const std::string&) override { return false; }

private:
    platform::PointF map(platform::PointF p) const { return {ox + p.x * s, oy + p.y * s}; }
    platform::RectF map(platform::RectF r) const { return {ox + r.x * s, oy + r.y * s, r.w * s, r.h * s}; }
    std::vector<platform::PointF> map(const std::vector<platform::PointF>& points) const {
        std::vector<platform::PointF> mapped;
        mapped.reserve(points.size());
        for (const auto& p : points) mapped.push_back(map(p));
        return mapped;
    }

    int w, h;
    float s = 1, ox = 0, oy = 0;
};

constexpr platform::Color routeColour = platform::Color::rgb(0xFFF4D6, 120);   // the cards' cream, faint
constexpr double routeStep = 4;    // world px the nut moves before the route takes a new point

const char* nutName(int nutType) {
    switch (nutType) {
    case 2: return "Touchy";
    case 3: return "Bomb";
    default: return "Normal";
    }
}

} // namespace

// The play behind the watch screen: a Game made from the replay, fed its presses, drawn with
// the game screen's guide and the route the nut has taken so far.
class WatchedPlay final : public ui::Drawable {
public:
    WatchedPlay(ScreenHost& main, play::GameHost& host, const play::Replay& recorded)
        : replay(recorded), stageWidth(main.services().display.stageWidth),
          stageHeight(main.services().display.stageHeight), sounds(main), clock(main.services().clock),
          pictureDpi(main.services().display.dpi),
          fitted(main.services().graphics, replay.stageWidth, replay.stageHeight), host(host),
          smoothMotion(main.services().smoothMotion) {
        start();
    }

    float width() const override { return float(stageWidth); }
    float height() const override { return float(stageHeight); }
    void drawAt(platform::Graphics&, platform::PointF corner) override {
        fitted.place(corner);
        fitted.setClip(std::nullopt);   // the element lifts it after drawing
        game->draw(fitted);
        drawRoute();
        guide.draw(fitted, *game);
    }

    void update() { game->update(); }
    void setPaused(bool paused) { game->togglePause(paused); }
    // A fresh play from the start: the one before may have stopped at the recording's end.
    void restart() {
        game.reset();
        start();
    }
    void setRate(int timesAsFast) { clock.setRate(timesAsFast); }
    int rate() const { return clock.getRate(); }
    // The recording has no more to show: its last update has run without an outcome.
    bool recordingOver() const { return replay.end && game->updateNumber() >= *replay.end; }
    play::Game& realGame() { return *game; }
    const std::vector<scene::Vec2>& route() const { return path; }

private:
    void start() {
        path.clear();
        game = std::make_unique<play::Game>(play::GameSetup{
            .clock = clock,
            .graphics = fitted,
            .sounds = sounds,
            .host = &host,
            .dpi = replay.dpi,
            .pictureDpi = pictureDpi,   // the presses are the recording's, the pictures this device's
            .stageWidth = replay.stageWidth,
            .stageHeight = replay.stageHeight,
            .level = play::replayLevel(replay),
            .nutType = play::replayNutType(replay),
            .seed = replay.seed,
            .smoothMotion = smoothMotion});
        // The screen hands the play no pointer of its own: only the replay's presses reach it, as
        // the input would. The route takes the nut's place as each update starts.
        scene::Engine& engine = game->engine();
        play::feedReplay(engine, replay);
        engine.beforeUpdate = [this, &engine, presses = std::move(engine.beforeUpdate)](std::int64_t update) {
            takeRoutePoint();
            presses(update);
            // The recording's last update runs in full, and none after it, however many are due.
            if (replay.end && update >= *replay.end) engine.stop();
        };
    }
    void takeRoutePoint() {
        play::PlayState* state = game->play();
        const play::Nut* nut = state ? state->getNut() : nullptr;
        if (!nut) return;
        const scene::Vec2 at = nut->centre();
        if (!path.empty() && std::hypot(at.x - path.back().x, at.y - path.back().y) < routeStep) return;
        path.push_back(at);
    }
    void drawRoute() {
        play::PlayState* state = game->play();
        const play::Nut* nut = state ? state->getNut() : nullptr;
        if (!nut || path.size() < 2) return;
        scene::Engine& engine = game->engine();
        const scene::Canvas canvas(fitted, engine.shownCamera(), engine.viewScale());
        // Up to the nut's edge: the route trails behind the nut and never crosses it.
        const scene::Vec2 centre = nut->centre();
        std::vector<platform::PointF> points;
        points.reserve(path.size());
        for (const auto& at : path)
            if (std::hypot(at.x - centre.x, at.y - centre.y) > play::Nut::radius) points.push_back(canvas.toStage(at));
        if (points.size() < 2) return;
        const float width = float(std::max(1.0, engine.viewScale()));
        for (const float shift : {0.0f, width})
            fitted.drawPolyline(shift == 0 ? points : shifted(points, shift), false, routeColour);
    }
    static std::vector<platform::PointF> shifted(std::vector<platform::PointF> points, float by) {
        for (auto& p : points) {
            p.x += by;
            p.y += by;
        }
        return points;
    }

    play::Replay replay;           // before the game: its engine reads the presses from here
    int stageWidth, stageHeight;
    HostSounds sounds;
    RateClock clock;
    int pictureDpi;
    FittedGraphics fitted;
    play::GameHost& host;
    bool smoothMotion;
    std::unique_ptr<play::Game> game;
    PlayGuide guide;
    std::vector<scene::Vec2> path;
};

ui::ScreenFactory WatchView::factory(ScreenHost& main, Data data) {
    return [&main, data] { return std::make_unique<WatchView>(main, data); };
}

std::string WatchView::playName(int level, int nutType) {
    return "Level " + std::to_string(level) + " - " + nutName(nutType) + " Nut";
}

WatchView::WatchView(ScreenHost& main, Data data) : BaseView(main, "WatchView", "ready"), pushed(std::move(data)) {
    ending.level = pushed.replay.level;
    ending.nutType = pushed.replay.nutType;
    addBackground();
    watched = std::make_unique<WatchedPlay>(main, *this, pushed.replay);
    watched->setPaused(true);   // the level shows while the screen slides in; the play starts after
    auto element = std::make_unique<ui::DrawableElement>(context(), "watchedPlay");
    element->wrap(*watched);
    element->at(0, 0);
    wrapper = &root().add(std::move(element));

    // Whose play this is, on the counter's dark plate at the top left.
    auto& caption = root().add(std::make_unique<ui::Group>("watchCaption", ui::Group::Layout::Vertical));
    caption.includeIn({"ready", "watching", "paused"});
    caption.setFill(platform::Color::rgb(0x3A2414, 200));
    caption.setPadding(4);
    caption.constraints() = {.left = 8, .top = 8};
    addLabel(caption, "labelWatchTitle", pushed.title, 15).setColour(platform::Color::rgb(0xFFF4D6));
    addLabel(caption, "labelWatchPlay", playName(pushed.replay.level, pushed.replay.nutType), 12)
        .setColour(platform::Color::rgb(0xFFF4D6));

    auto& controls = root().add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    controls.includeIn({"watching"});
    controls.setGap(8);
    controls.constraints() = {.right = 8, .top = 8};
    auto& fast = addButton(controls, menu::skins::fastForwardButton);
    fast.onPress = [this] { setDoubleSpeed(true); };
    fastButton = &fast;
    auto& normal = addButton(controls, menu::skins::normalSpeedButton);
    normal.onPress = [this] { setDoubleSpeed(false); };
    normal.setVisible(false);
    normalButton = &normal;
    addButton(controls, menu::skins::pauseButton).onPress = [this] { pause(); };

    addPauseOverlay([this] { resume(); }, [this] { restart(); }, [this] { leave(); });

    auto& endOverlay = addDim(root(), "watchEnded", platform::Color::rgb(0x1C2B1C, 90));
    endOverlay.includeIn({"ended"});
    auto& panel = addPanel(endOverlay);
    wonHeading = &addPicture(panel, "levelCompleteHeading", "levelCompleteHeading");
    wonHeading->constraints() = {.top = 12, .horizontalCenter = 0};
    lostHeading = &addPicture(panel, "gameOverHeading", "gameOverHeading");
    lostHeading->constraints() = wonHeading->constraints();
    auto& lines = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Vertical));
    lines.setCrossAlign(ui::Group::Align::Center);
    lines.setGap(10);
    lines.constraints() = {.top = 90, .horizontalCenter = 0};
    addLabel(lines, "", pushed.title + ": " + playName(pushed.replay.level, pushed.replay.nutType), 18);
    endLine = &addLabel(lines, "labelWatchEnd", "", 20);
    auto& endButtons = panel.add(std::make_unique<ui::Group>("", ui::Group::Layout::Horizontal));
    endButtons.setGap(22);
    endButtons.constraints() = {.bottom = 20, .horizontalCenter = 0};
    addButton(endButtons, menu::skins::pauseRestartButton, "watchAgainButton").onPress = [this] { restart(); };
    addButton(endButtons, menu::skins::pauseMenuButton, "watchBackButton").onPress = [this] { leave(); };
}

WatchView::~WatchView() {
    if (wrapper) wrapper->unwrap();
}

void WatchView::activate() {
    const std::string& state = getState();
    if (state == "ended") {
        app.resumeMusic(false);
        return;
    }
    if (state != "ready") return;
    if (!app.focused()) {
        setState("paused");   // as a play paused by the focus loss: silent, it waits for the player
        return;
    }
    app.resumeMusic(true);
    setState("watching");
    watched->setPaused(false);
}

bool WatchView::animating() const { return getState() == "watching" || BaseView::animating(); }

bool WatchView::doubleSpeed() const { return watched->rate() == 2; }
play::Game& WatchView::game() { return watched->realGame(); }
std::size_t WatchView::routePoints() const { return watched->route().size(); }

void WatchView::update() {
    if (getState() != "watching") return;
    watched->update();   // may end in levelComplete or gameOver
    if (getState() == "watching" && watched->recordingOver()) {
        ending.takeStats(watched->realGame());
        end();
    }
}

void WatchView::levelComplete(play::Score score) {
    ending.takeStats(watched->realGame());
    ending.result = "won";
    ending.score = score;
    end();
}

void WatchView::gameOver() {
    ending.takeStats(watched->realGame());
    ending.result = "lost";
    end();
}

void WatchView::end() {
    watched->setPaused(true);   // the last picture stays under the panel
    app.stopMusic();
    showEnding();
    setState("ended");
    app.playMusic(false);
}

void WatchView::showEnding() {
    const bool won = ending.result == "won";
    wonHeading->setVisible(won);
    lostHeading->setVisible(ending.result == "lost");
    const bool touchy = ending.nutType == 2;
    if (won && ending.score) {
        endLine->setText(touchy ? "Finished with " + ending.score->toText() + " Touches"
                                : "Finished in " + twoDecimals(*ending.score) + " Seconds");
    } else if (ending.result == "lost") {
        endLine->setText(touchy ? "The nut cracked" : ending.nutType == 3 ? "The nut blew up" : "The nut was lost");
    } else {
        endLine->setText("The recording stops here");
    }
}

void WatchView::pause() {
    buttonSound();
    if (getState() != "watching") return;
    watched->setPaused(true);
    setState("paused");
}

void WatchView::resume(bool withMusic) {
    buttonSound();
    if (getState() != "paused") return;
    setState("watching");
    watched->setPaused(false);
    if (withMusic) app.playMusic(true);
}

void WatchView::restart() {
    buttonSound();
    ending = {};
    ending.level = pushed.replay.level;
    ending.nutType = pushed.replay.nutType;
    watched->restart();
    watched->setPaused(false);
    setState("watching");
    app.stopMusic();   // the game's music from its start, as a restarted play has
    app.playMusic(true);
}

void WatchView::setDoubleSpeed(bool on) {
    buttonSound();
    watched->setRate(on ? 2 : 1);
    fastButton->setVisible(!on);
    normalButton->setVisible(on);
}

void WatchView::leave() {
    buttonSound();
    watched->setPaused(true);
    app.stopMusic();
    app.playMusic(false);
    navigator().pop(backSlide());
}

void WatchView::onBackKey() {
    const std::string& state = getState();
    if (state == "watching") pause();
    else if (state == "paused" || state == "ended") leave();
}

void WatchView::onFocus(bool gained) {
    if (gained) {
        if (getState() == "ended") app.resumeMusic(false);
        return;   // a paused play gets its music back when the player resumes it
    }
    if (getState() == "watching") pause();
    app.stopMusic();
}

} // namespace views
