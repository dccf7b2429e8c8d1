// WebPage: what the web platform asks of the page it runs in (library.js implements each call).
// Only the platform's web services include this.
#pragma once

extern "C" {
// The loop's pause between two turns: the next animation frame (a slow timer while hidden).
void qyNextTurn();
int qyPageUpright();                 // held upright on a touch screen
int qyPageTouch();
int qyPageActivated();               // the player has made a gesture on the page (sound may start)                   // a touch screen is the pointer (a phone, a tablet)
int qyPageStage();                   // the stage the screen offers: width * 65536 + height, 0 when fixed
void qyStageTaken(int width, int height);
double qyDevicePixelRatio();         // the device's pixels to one CSS pixel
void qyDrawRatio(double ratio);      // the canvas's backing pixels to one CSS pixel from now on
void qyKeepAwake(int on);            // the Screen Wake Lock, where there is one
void qyStoreChanged();               // the local store was written: copy it to IndexedDB soon

void qyHttpStart(int id, const char* method, const char* url, const char* headers, const char* body, int bodyLength,
                 int timeoutMs, int maxRedirects, int maxBytes);
int qyHttpNext(int* answered, int* status, int* bodyLength, char* failure, int failureSize);
void qyHttpCopyBody(char* target);
int qyHttpPending();
int qyPercentEncode(const char* text, char* out, int outSize);

char* qyCredentialsRead();           // malloc'd, or null
int qyCredentialsWrite(const char* plain);   // null clears

int qyVideoPlay(const char* path);
void qyVideoCommand(int id, int command);
int qyVideoState(int id, int* positionMs);
void qyVideoShow(int id, int x, int y, int width, int height, int stageWidth, int stageHeight);
int qyVideoFramesShown(int id);
void qyTurnTime(double ms, double presentMs);   // --turn-times: one drawn turn's update, draw and present, and the present alone
}

namespace platform::web {

// Moves the answers the browser has finished to the completion queue; the runtime calls it once a turn.
void deliverFetches();

enum VideoCommand { Pause = 1, Resume = 2, Release = 3 };

} // namespace platform::web
