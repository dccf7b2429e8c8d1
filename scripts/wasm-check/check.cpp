// Checks that the web build's libraries link together and work where they can without a browser:
// pictures through PNG and JPEG in memory, text through the font renderer, an MP3 decoded whole,
// XML, JSON, the command line, a QR code, SQLite on Emscripten's file system and zlib. SDL's video
// needs a browser and is only linked. Prints one line a check and exits 1 if any fails.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <qrencode.h>
#include <sqlite3.h>
#include <zlib.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int failures = 0;

void report(const char* what, bool passed, const std::string& detail = {})
{
    std::printf("%s %s%s%s\n", passed ? "ok" : "FAILED", what, detail.empty() ? "" : ": ", detail.c_str());
    if (!passed) ++failures;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A 32x32 picture of four flat quarters, so a lossy round trip still shows each colour.
Surface makeQuarters()
{
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32));
    const Uint32 colours[4] = {SDL_MapRGBA(s->format, 255, 0, 0, 255), SDL_MapRGBA(s->format, 0, 255, 0, 255),
                               SDL_MapRGBA(s->format, 0, 0, 255, 255), SDL_MapRGBA(s->format, 255, 255, 255, 255)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            static_cast<Uint32*>(s->pixels)[y * 32 + x] = colours[(y / 16) * 2 + x / 16];
    return s;
}

// The greatest difference of one channel between the two pictures at the centre of each quarter
// (a lossy coder blurs the edges between them), or 256 when they differ in size.
int greatestDifference(SDL_Surface* a, SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h) return 256;
    Surface ca(SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGBA32, 0));
    Surface cb(SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGBA32, 0));
    int worst = 0;
    for (const int y : {8, 24})
        for (const int x : {8, 24})
            for (int channel = 0; channel < 4; ++channel) {
                const int offsetA = y * ca->pitch + x * 4 + channel, offsetB = y * cb->pitch + x * 4 + channel;
                worst = std::max(worst, std::abs(static_cast<const Uint8*>(ca->pixels)[offsetA] -
                                                 static_cast<const Uint8*>(cb->pixels)[offsetB]));
            }
    return worst;
}

// Saves the picture into memory with `save`, loads it back from there and compares.
template <typename Save>
void checkPictureRoundTrip(const char* what, Save save, int tolerance)
{
    Surface original = makeQuarters();
    std::vector<Uint8> bytes(64 * 1024);
    SDL_RWops* out = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    if (save(original.get(), out) != 0) {
        SDL_RWclose(out);
        report(what, false, IMG_GetError());
        return;
    }
    const Sint64 size = SDL_RWtell(out);
    SDL_RWclose(out);
    Surface loaded(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(size)), 1));
    if (!loaded) {
        report(what, false, IMG_GetError());
        return;
    }
    const int difference = greatestDifference(original.get(), loaded.get());
    report(what, difference <= tolerance, "greatest difference " + std::to_string(difference));
}

void checkText()
{
    if (TTF_Init() != 0) return report("text", false, TTF_GetError());
    TTF_Font* font = TTF_OpenFont("/check/font.ttf", 24);
    if (!font) return report("text", false, TTF_GetError());
    Surface text(TTF_RenderUTF8_Blended(font, "Quillaby", SDL_Color{0, 0, 0, 255}));
    bool inked = false;
    if (text) {
        Surface rgba(SDL_ConvertSurfaceFormat(text.get(), SDL_PIXELFORMAT_RGBA32, 0));
        for (int y = 0; y < rgba->h && !inked; ++y)
            for (int x = 0; x < rgba->w && !inked; ++x)
                inked = static_cast<const Uint8*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3] > 128;
    }
    report("text", text && text->w > 40 && inked, text ? std::to_string(text->w) + "x" + std::to_string(text->h) : TTF_GetError());
    TTF_CloseFont(font);
    TTF_Quit();
}

void checkSound()
{
    const int decoders = Mix_Init(MIX_INIT_MP3);
    if (!(decoders & MIX_INIT_MP3)) return report("MP3", false, Mix_GetError());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0)
        return report("MP3", false, Mix_GetError());
    // The sound is half a second long: decoded whole, it holds 0.5 s of 16-bit stereo at 44.1 kHz.
    Mix_Chunk* chunk = Mix_LoadWAV("/check/sound.mp3");
    const double seconds = chunk ? chunk->alen / (44100.0 * 4) : 0;
    report("MP3", chunk && seconds > 0.45 && seconds < 0.6,
           chunk ? std::to_string(seconds) + " s" : std::string(Mix_GetError()));
    Mix_Music* music = Mix_LoadMUS("/check/sound.mp3");
    report("MP3 music", music != nullptr, music ? "" : Mix_GetError());
    if (music) Mix_FreeMusic(music);
    if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    Mix_Quit();
}

void checkXmlJsonCommandLine()
{
    pugi::xml_document xml;
    const bool parsed = xml.load_string("<scores><score uid='7' val='42.5'/></scores>");
    report("XML", parsed && xml.child("scores").child("score").attribute("val").as_double() == 42.5);

    try {
        const auto json = nlohmann::json::parse(R"({"level": 3, "nut": "Touchy"})");
        report("JSON", json.at("level") == 3 && json.at("nut") == "Touchy");
    } catch (const std::exception& e) {
        report("JSON", false, e.what());
    }

    CLI::App app;
    int level = 0;
    app.add_option("--level", level);
    const char* argv[] = {"check", "--level", "2"};
    try {
        app.parse(3, argv);
        report("command line", level == 2);
    } catch (const CLI::Error& e) {
        report("command line", false, e.what());
    }
}

void checkQrCode()
{
    QRcode* code = QRcode_encodeString("https://example.invalid/device?code=QUILLABY", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    report("QR code", code && code->width >= 21 && (code->width - 17) % 4 == 0,
           code ? std::to_string(code->width) + " modules" : "no code");
    if (code) QRcode_free(code);
}

void checkSqlite()
{
    sqlite3* db = nullptr;
    bool passed = sqlite3_open("/tmp/check.sqlite", &db) == SQLITE_OK;
    passed = passed && sqlite3_exec(db, "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT);"
                                        "INSERT INTO kv VALUES('best', '12.5');", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    // Read back through a second connection: the rows are in the file, not in the first one's cache.
    std::string value;
    passed = passed && sqlite3_open("/tmp/check.sqlite", &db) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    if (passed && sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'best'", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    report("SQLite", value == "12.5", db ? sqlite3_errmsg(db) : "no database");
    sqlite3_close(db);
}

void checkZlib()
{
    const std::string text(4000, 'q');
    std::vector<Bytef> packed(compressBound(text.size()));
    uLongf packedSize = packed.size();
    std::vector<Bytef> unpacked(text.size());
    uLongf unpackedSize = unpacked.size();
    const bool passed = compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()) == Z_OK &&
                        packedSize < 100 &&
                        uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize) == Z_OK &&
                        std::string(unpacked.begin(), unpacked.begin() + unpackedSize) == text;
    report("zlib", passed);
}

} // namespace

int main(int, char**)
{
    SDL_version linked;
    SDL_GetVersion(&linked);
    report("SDL", linked.major == 2, std::to_string(linked.major) + "." + std::to_string(linked.minor) + "." + std::to_string(linked.patch));
    if ((IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG) & (IMG_INIT_PNG | IMG_INIT_JPG)) != (IMG_INIT_PNG | IMG_INIT_JPG))
        report("picture decoders", false, IMG_GetError());
    checkPictureRoundTrip("PNG", [](SDL_Surface* s, SDL_RWops* out) { return IMG_SavePNG_RW(s, out, 0); }, 0);
    checkPictureRoundTrip("JPEG", [](SDL_Surface* s, SDL_RWops* out) { return IMG_SaveJPG_RW(s, out, 0, 95); }, 24);
    IMG_Quit();
    checkText();
    checkSound();
    checkXmlJsonCommandLine();
    checkQrCode();
    checkSqlite();
    checkZlib();
    SDL_Quit();
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
