// LevelSelectView: picks the level and nut type and starts the game. It works out how far the
// player has come from the records (the progress index) when it is made; the navigator makes it
// anew each time it comes back, so a newly unlocked pair shows at once.
// States: `level1`, `level2`, `level3`, the level shown.
#pragma once
#include "platform/Graphics.h"
#include "platform/LocalStore.h"
#include "play/Replay.h"
#include "views/BaseView.h"
#include "views/NutSlots.h"
#include "views/RecordLines.h"

#include <optional>

namespace views {

class LevelSelectView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);
    // 0 to 8: the first missing record in the order level 1 with nut types 1, 2, 3, then levels 2
    // and 3; 10 when all nine exist. A record that is not a usable score counts as missing.
    static int progressIndex(platform::LocalStore& store);

    explicit LevelSelectView(ScreenHost& main);
    void activate() override;

    int getProgress() const { return progress; }
    int getNutType() const { return nutType; }
    // The shipped demonstration of a level and nut type (the assets' demos/), when it is there.
    static std::optional<play::Replay> demonstration(platform::Graphics& graphics, int level, int nutType);

private:
    int shownLevel() const;
    void gotoLatest();
    void gotoLevel(int level);
    void nutsAvailable(int offered);
    void selectNut(int nut);
    void loadScore();
    void step(int by);
    void nutTapped(int nut);
    void play();
    void watchDemonstration();
    void back();

    int progress = 0;
    int nutType = 1;
    int offered = 1;
    std::optional<NutSlots> slots;
    RecordLines recordLines;
    menu::ImageButton* playButton = nullptr;
    menu::ImageButton* watchButton = nullptr;
    ui::Picture* levelPictures[3] = {};
    ui::Picture* padlock = nullptr;
};

} // namespace views
