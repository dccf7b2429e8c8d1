// VideoView: plays the campaign film. On a hardware video plane when the stage has one (the plane
// lies beneath the screen, its viewport over videoBox), else in a display object inside videoBox.
// In a player's hands (DisplayFacts::handheld) videoBox fills the stage at the film's 16:9 and a
// tap anywhere but the back button pauses the film and resumes it.
// Whatever way the screen goes, its stream is stopped and released and the device may sleep again.
#pragma once
#include "ui/Drawable.h"
#include "ui/DrawableElement.h"
#include "platform/Video.h"
#include "platform/VideoPlanes.h"
#include "views/BaseView.h"

#include <memory>
#include <optional>

namespace views {

class VideoView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);
    static constexpr const char* filmPath = "html/pimbo2_1.mp4";
    static constexpr float boxWidth = 352;      // videoBox, layout units: the film's 16:9
    static constexpr float boxHeight = 198;

    explicit VideoView(ScreenHost& main);
    ~VideoView() override;

    void activate() override;
    void update() override;
    void onFocus(bool gained) override;
    // A playing film's frames arrive by themselves: the loop keeps drawing while it plays.
    bool animating() const override;
    // The film's box is laid out for the stage it opened on.
    bool keepsStage() const override { return true; }

    const platform::VideoStream* stream() const { return ns.get(); }
    bool paused() const { return heldByTap; }
    const platform::VideoDisplay* display() const { return vid ? &vid->display : nullptr; }
    bool keepsAwake() const { return awake; }

private:
    // The display object the film plays in when there is no plane: a texture of videoBox's size.
    class VideoPicture final : public ui::Drawable {
    public:
        VideoPicture(platform::Graphics& graphics, int width, int height) : display(graphics, width, height) {}
        float width() const override { return float(display.width()); }
        float height() const override { return float(display.height()); }
        void drawAt(platform::Graphics& graphics, platform::PointF corner) override;
        platform::VideoDisplay display;
    };

    void onAvail(bool available);
    void initVideo();
    void onRender();
    void videoActivate();
    void videoDeactivate();
    void backToMenu();
    void unsubscribeAvailability();
    void releaseStream();                       // stops the stream and lets go of it
    void setAwake(bool on);
    void togglePause();

    ui::Group* videoBG = nullptr;
    ui::Group* videoBox = nullptr;
    ui::DrawableElement* videoHolder = nullptr;
    std::unique_ptr<VideoPicture> vid;
    std::unique_ptr<platform::VideoStream> ns;  // the stream; after vid, so it goes first
    platform::VideoPlane* plane = nullptr;
    bool availability = false;
    double scalingFactor;                       // stage pixels a layout unit
    std::optional<int> availSubscription;
    bool focusSubscribed = false;
    bool awake = false;
    bool heldByTap = false;                     // paused by the player's tap
    ui::Component* resumeMark = nullptr;        // beside the paused film, where there is room
};

} // namespace views
