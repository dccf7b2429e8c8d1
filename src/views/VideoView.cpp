/*
 * Plays one film, either on a hardware video plane or as a picture drawn on the stage. The
 * constructor only lays out the screen; activate subscribes to plane availability, and each report
 * runs initVideo, which makes a fresh stream, attaches it to the plane or the picture and starts
 * it. From then on update polls the stream, while taps and focus changes steer pausing and keeping
 * the device awake. Leaving the screen and destroying it both end the subscription and release the
 * stream.
 */
#include "views/VideoView.h"

#include "menu/ButtonSkins.h"
#include "platform/Services.h"
#include "platform/Window.h"

#include <algorithm>
#include <cmath>

namespace views {

ui::ScreenFactory VideoView::factory(ScreenHost& main) {
    // The factory holds main by reference, so main must outlive it.
    return [&main] { return std::make_unique<VideoView>(main); };
}

VideoView::VideoView(ScreenHost& main)
    : BaseView(main, "VideoView"), scalingFactor(context().scale()) {
    if (services().display.handheld()) {
        // The whole stage, the film as large as it fits, dark beside it as in a cinema.
        root().setFill(platform::Color::rgb(0x1E2A1E));
        const float stageW = float(context().stageWidth()), stageH = float(context().stageHeight());
        // The width is limited by whichever side of the stage runs out first, and the height
        // follows from it, so the film keeps the proportions of boxWidth to boxHeight.
        const float w = std::min(stageW, stageH * boxWidth / boxHeight), h = w * boxHeight / boxWidth;
        // An empty, hidden group: onRender hides videoBG without asking which layout was built, so
        // it has to exist here too.
        videoBG = &root().add(std::make_unique<ui::Group>("videoBG"));
        videoBG->setVisible(false);
        videoBox = &root().add(std::make_unique<ui::Group>("videoBox"));
        videoBox->at(std::trunc((stageW - w) / 2), std::trunc((stageH - h) / 2));
        videoBox->setSize(std::trunc(w), std::trunc(h));
        auto& taps = root().add(std::make_unique<ui::Group>("filmTaps"));
        taps.constraints() = {.left = 0, .right = 0, .top = 0, .bottom = 0};
        taps.onPress = [this] { togglePause(); };
        auto& resume = addButton(root(), menu::skins::pauseResumeButton, "filmResumeButton");
        resume.constraints() = {.right = 12, .verticalCenter = 0};
        resume.onPress = [this] { togglePause(); };
        resume.setVisible(false);
        // Set in the handheld layout alone; togglePause relies on it, and the two presses that
        // call it are wired in this same branch.
        resumeMark = &resume;
        addBackButton(root()).onPress = [this] { backToMenu(); };
        return;
    }
    auto& panel = addPanel(root());
    addPicture(panel, "", "videoHeading").constraints() = {std::nullopt, std::nullopt, 8, std::nullopt, 0, std::nullopt};

    // videoBox sits on the stage itself, not in the panel: its left and top constraints are where
    // a hardware plane's viewport goes, in layout units from the stage's corner.
    const float left = float((context().stageWidth() - panelWidth) / 2 + (panelWidth - boxWidth) / 2);
    const float top = float((context().stageHeight() - panelHeight) / 2 + 64);
    videoBG = &root().add(std::make_unique<ui::Group>("videoBG"));
    videoBG->at(left - 6, top - 6);
    addPicture(*videoBG, "", "videoScreen");
    videoBox = &root().add(std::make_unique<ui::Group>("videoBox"));
    videoBox->at(left, top);
    videoBox->setSize(boxWidth, boxHeight);

    addBackButton(panel).onPress = [this] { backToMenu(); };
}

VideoView::~VideoView() {
    // The subscription goes first, so that no report can start a new stream during the teardown;
    // the plane then gets an empty handler in place of the one that calls into this view.
    unsubscribeAvailability();
    if (plane) plane->onRenderState({});
    releaseStream();
    setAwake(false);
}

void VideoView::VideoPicture::drawAt(platform::Graphics& graphics, platform::PointF corner) {
    // There may be no image yet, and then nothing is drawn.
    if (display.image()) graphics.drawImage(*display.image(), {corner.x, corner.y, width(), height()});
}

void VideoView::activate() {
    if (auto* window = services().window) window->setOrientation(platform::Orientation::LandscapeRight);
    app.stopMusic();
    if (!services().videoPlanes) return;
    // The film starts from the report, not from here: onAvail leads to initVideo.
    availSubscription = services().videoPlanes->subscribe(
        alive.bind(std::function<void(bool)>([this](bool available) { onAvail(available); })));
}

void VideoView::onAvail(bool available) {
    availability = available;
    initVideo();
}

void VideoView::initVideo() {
    // A later report sets the video up again: the stream playing now stops and goes first, or
    // the reports would stack sounding streams.
    releaseStream();
    // Without a video service ns stays null, which is why the other methods test it before use.
    if (services().video) ns = services().video->makeStream();

    if (availability) {
        // On the plane: a plane that cannot be had or refuses the stream leaves the film's sound.
        plane = services().videoPlanes->firstPlane();
        if (plane) {
            plane->onRenderState(alive.bind(std::function<void()>([this] { onRender(); })));
            plane->attach(ns.get());
        }
        // Set on this path only, even when no plane was had; with the drawn picture, onFocus does
        // nothing.
        focusSubscribed = true;
    } else {
        // Falling back to the drawn picture is final: with the subscription gone, no later report
        // moves the film to a plane.
        unsubscribeAvailability();
        const int w = int(std::lround(boxWidth * context().scale()));
        const int h = int(std::lround(boxHeight * context().scale()));
        vid = std::make_unique<VideoPicture>(context().graphics, w, h);
        videoHolder = &videoBox->add(std::make_unique<ui::DrawableElement>(context(), "video"));
        videoHolder->wrap(*vid);
        if (ns) vid->display.attach(*ns);
        vid->display.setSmoothing(true);
    }
    // Play comes last, once the plane or the picture has been given the stream.
    if (ns) ns->play(filmPath);
}

void VideoView::onRender() {
    if (!plane) return;
    videoBG->setVisible(false);
    const auto& place = videoBox->constraints();
    // The position is cut to whole layout units before scaling and the product is cut again: 10.7
    // at a scale of 2 gives 20, not 21. An absent constraint counts as 0.
    const auto whole = [](std::optional<float> v) { return v ? std::trunc(*v) : 0.0f; };
    const double s = scalingFactor;
    plane->setViewport({int(whole(place.left) * s), int(whole(place.top) * s),
                        int(*videoBox->getExplicitWidth() * s), int(*videoBox->getExplicitHeight() * s)});
}

bool VideoView::animating() const {
    // A playing film counts as animation by itself; paused or ended, the base view decides.
    return (ns && ns->state() == platform::VideoState::Playing) || BaseView::animating();
}

void VideoView::update() {
    if (!ns) return;
    ns->poll();
    if (vid) vid->display.upload();
    // Keeping the device awake ends with the film.
    if (ns->state() == platform::VideoState::Ended) setAwake(false);
}

void VideoView::onFocus(bool gained) {
    if (!focusSubscribed) return;
    if (gained) videoActivate();
    else videoDeactivate();
}

void VideoView::videoActivate() {
    // Regaining focus keeps the device awake only for a film that is playing, not for one that is
    // paused or over.
    if (ns && ns->state() == platform::VideoState::Playing) setAwake(true);
}

void VideoView::videoDeactivate() { setAwake(false); }

void VideoView::backToMenu() {
    // Unsubscribing first keeps a late report from starting the film again while the screen is
    // being left.
    unsubscribeAvailability();
    buttonSound();
    if (ns) ns->pause();
    navigator().pop(backSlide());
    app.playMusic();
    releaseStream();
    setAwake(false);
}

void VideoView::unsubscribeAvailability() {
    if (availSubscription && services().videoPlanes) services().videoPlanes->unsubscribe(*availSubscription);
    // Forgetting the subscription makes a second call harmless; initVideo, backToMenu and the
    // destructor may each come here.
    availSubscription.reset();
}

void VideoView::releaseStream() {
    // The plane and the picture let go of the stream before it is destroyed, since both were given
    // the stream itself without owning it. Each step checks its pointer, so the method can run
    // before the first stream or twice in a row.
    if (plane) plane->attach(nullptr);
    if (vid) vid->display.detach();
    if (ns) ns->pause();
    ns.reset();
}

void VideoView::togglePause() {
    if (!ns) return;
    buttonSound();
    // The flag flips on each tap, and the stream, the resume button and the awake state all follow
    // it: a held film shows the button and lets the device sleep.
    heldByTap = !heldByTap;
    if (heldByTap) ns->pause();
    else ns->resume();
    resumeMark->setVisible(heldByTap);
    setAwake(!heldByTap);
}

void VideoView::setAwake(bool on) {
    // The window is told only of changes, so callers can repeat a request freely.
    if (on == awake) return;
    awake = on;
    if (auto* window = services().window) window->setIdleMode(on ? platform::IdleMode::KeepAwake : platform::IdleMode::Normal);
}

} // namespace views
