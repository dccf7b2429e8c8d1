// HighScoreView: the score board. For one level and nut type at a time it shows the player's own
// record and a list of best scores, lowest first: the three built-in rivals and, offline or
// without a stored user id, the player's own record as "You".
// States: `level1`, `level2`, `level3`, the level shown.
#pragma once
#include "online/DataGrab.h"
#include "online/FacebookClient.h"
#include "online/NetworkMonitor.h"
#include "online/PlayerRecords.h"
#include "play/Replay.h"
#include "play/Score.h"
#include "views/BaseView.h"
#include "views/NutSlots.h"
#include "views/RecordLines.h"

#include <array>
#include <optional>

namespace views {

class HighScoreView : public BaseView {
public:
    static ui::ScreenFactory factory(ScreenHost& main);
    static constexpr int maxRows = 6;
    // What one query to the score service may hold: uids of up to 32 digits, 1,000 of them (the
    // friends and the player's own id).
    static constexpr std::size_t longestUid = 32;
    static constexpr std::size_t friendsPerQuery = 999;
    static constexpr float rowHeight = 35;
    static constexpr float listWidth = 230;

    explicit HighScoreView(ScreenHost& main);
    void activate() override;

private:
    struct Entry {
        std::int64_t sortValue;          // hundredths
        std::string icon;              // picture
        std::string panel;             // row background picture
        std::string name;
        std::string value;
        std::string facebookId;        // a friend row: its picture comes from Facebook
        // What can be watched behind the row; OtherVersion: a kept play of another play version,
        // which the row marks greyed and says so of when pressed.
        enum class Play { None, Local, Service, OtherVersion } play = Play::None;
    };
    void populateRivals();
    int level() const;
    void levelStep(int by);
    void nutPress(int nut);
    void loadScore();
    void onConnection(bool reachable, unsigned load);
    void getComplete(const std::string& reply);
    // One piece of the query answered (a reply's text) or failed (nothing): the next is sent,
    // or after the last the list is made from what every piece brought.
    void pieceDone(const std::string* reply);
    void sendPiece();
    void listReplied();
    void showError();   // ends the loading look with errorOccurred
    void friendAnswered(const online::FacebookClient::GraphResult& answer);
    void doOffline();
    std::vector<Entry> rivalEntries() const;
    void showList(std::vector<Entry> entries, std::size_t limit);
    void backToMenu();
    // The replay when this board's level and nut type can be watched with it, this version's play.
    std::optional<play::Replay> watchable(std::optional<play::Replay> replay) const;
    void watchRow(const Entry& entry, ui::Group& row);
    void openWatch(const play::Replay& replay, const std::string& title);
    void sayUnderList(const char* text);
    // Under the record line: "will be sent when online" while the player's score for the pair is
    // kept to be sent, else the player's place among every stored score, once the service says it.
    void showOwnLine(const std::string& uid, bool online);

    int nutType = 1;
    std::array<std::string, 3> rivalNames;
    std::array<std::array<std::array<std::int64_t, 3>, 3>, 3> rivalScores{};   // [rival][level-1][nut-1], hundredths
    std::optional<NutSlots> slots;
    std::optional<play::Score> ownRecord;   // cut to two decimals, for the record line
    std::optional<play::Score> ownRow;      // rounded, for the "You" row
    std::optional<play::Replay> ownReplay;  // the play behind the player's record
    bool ownOtherVersion = false;           // one is kept, but another version recorded it
    platform::Lifeline watchAlive;          // reset by every load: a fetched play for an earlier one is dropped
    ui::Label* watchMessage = nullptr;      // why a row's play is not shown: not fetched, or of another version
    std::unique_ptr<online::NetworkMonitor> monitor;
    unsigned loadCount = 0;          // each load drops the reports meant for the loads before it
    unsigned queryLoad = 0;          // the load whose query is under way
    std::unique_ptr<online::DataGrab> highScores;
    // The friend list cut into queries the service takes, sent one after another (the channel
    // keeps one request under way), and the entries their replies brought so far.
    std::vector<platform::Records> pieces;
    std::size_t nextPiece = 0;
    std::size_t piecesRead = 0;      // of those answered, the replies that could be read
    std::string queryUid;
    std::vector<online::ScoreEntry> gathered;
    bool ownGathered = false;
    std::optional<online::PlayerRecords> places;
    std::optional<std::vector<online::ScoreEntry>> scoreXML;
    std::vector<Entry> friendEntries;
    std::size_t answered = 0;        // Graph answers in for the current reply
    platform::Lifeline loadAlive;    // reset by every load: an earlier load's answers are dropped

    RecordLines recordLines;
    ui::Label* labelPlace = nullptr;         // the player's own place; no other player is named
    ui::Label* labelSendStatus = nullptr;
    ui::Group* highScoreContainer = nullptr;
    ui::Group* loadingGroup = nullptr;
    std::array<ui::Label*, 4> messages{};   // errorOccurred, noInternet, noScores, mustLogin
};

} // namespace views
