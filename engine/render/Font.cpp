/*
 * Reads a font file into memory, lets stb_truetype parse it, and turns its font units into pixel
 * metrics and coverage bitmaps. Load builds the Impl that the metric functions and Rasterize
 * share. Default goes through FindDefaultPath, which walks FontFolders, and keeps the result for
 * the rest of the process. After loading, Rasterize is what changes a font: it fills the glyph
 * cache and empties it when full.
 */
#include "engine/render/Font.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <tuple>

#include <stb/stb_truetype.h>

#include "engine/core/Log.h"
#include "engine/core/Settings.h"

namespace engine {

namespace fs = std::filesystem;

struct Font::Impl {
    // `info` keeps pointing into this buffer, so it must not be resized or replaced once
    // stbtt_InitFont has run.
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;  // font units
    // Glyph index and size in quarter pixels.
    std::map<std::pair<int, int>, Glyph> cache;

    // Maps the em square, not the ascent-to-descent height: with 1000 units per em, size 20 gives
    // a scale of 0.02.
    float Scale(float size) const { return stbtt_ScaleForMappingEmToPixels(&info, size); }
};

namespace {
// Enough for a few screens of CJK text at several sizes; past it the cache starts afresh.
constexpr std::size_t kMaxCachedGlyphs = 4096;
// Glyphs larger than this are not drawn (a size from a runaway scale must not allocate gigabytes).
constexpr float kMaxGlyphSize = 1024;
}  // namespace

Font::Font(std::unique_ptr<Impl> impl, std::string path) : impl_(std::move(impl)), path_(std::move(path)) {}
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::string& path, int faceIndex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("Font: cannot read " + path);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file too short for a font header takes the same -1 path as a face index the file does not
    // have.
    int offset = impl->data.size() >= 12 ? stbtt_GetFontOffsetForIndex(impl->data.data(), faceIndex) : -1;
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->data.data(), offset)) {
        Log::Error("Font: " + path + " is not a TrueType font (or has no face " + std::to_string(faceIndex) + ")");
        return nullptr;
    }
    stbtt_GetFontVMetrics(&impl->info, &impl->ascent, &impl->descent, &impl->lineGap);
    return std::shared_ptr<Font>(new Font(std::move(impl), path));
}

std::vector<std::string> Font::FontFolders() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string xdgData = xdg && *xdg ? xdg : home ? std::string(home) + "/.local/share" : "";
    // If this file cannot be read the text is empty, nothing matches, and just the fixed folders
    // below are returned.
    std::ifstream conf("/etc/fonts/fonts.conf");
    std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    static const std::regex dir(R"re(<dir(\s+prefix="([a-z]+)")?[^>]*>([^<]+)</dir>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dir); it != std::sregex_iterator(); ++it) {
        std::string d = (*it)[3];
        // A folder whose base directory is unknown becomes empty and is dropped. With HOME=/h,
        // "~/.fonts" becomes "/h/.fonts".
        if ((*it)[2] == "xdg") d = xdgData.empty() ? "" : xdgData + "/" + d;
        else if (d.rfind("~/", 0) == 0) d = home ? std::string(home) + d.substr(1) : "";
        if (!d.empty()) dirs.push_back(d);
    }
    for (const char* d : {"/usr/share/fonts", "/usr/local/share/fonts"}) dirs.emplace_back(d);
    if (!xdgData.empty()) dirs.push_back(xdgData + "/fonts");
    return dirs;
}

std::string Font::FindDefaultPath() {
    // Returned without a look at the disk: a wrong path surfaces as an error from Load, not as a
    // fallback to the search.
    std::string set = Settings::GetString("render.font");
    if (!set.empty()) return set;
    // CJK faces, best first.
    static const char* const kNames[] = {"wqy-microhei.ttc", "wqy-zenhei.ttc", "NotoSansCJK-Regular.ttc",
                                         "DroidSansFallbackFull.ttf"};
    std::map<std::string, std::string> found;
    for (const std::string& d : FontFolders()) {
        std::error_code ec;
        // Errors go to `ec` instead of being thrown, so a missing folder just ends its own walk.
        for (fs::recursive_directory_iterator it(d, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // The first file found under a name is kept, so earlier folders win; the names are
            // ranked only after the whole walk.
            for (const char* n : kNames)
                if (name == n && !found.count(n)) found[n] = it->path().string();
        }
    }
    for (const char* n : kNames)
        if (found.count(n)) return found[n];
    return "";
}

std::shared_ptr<Font> Font::Default() {
    static std::mutex mutex;
    static std::shared_ptr<Font> font;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before the attempt, so a failure is remembered too and the folders are not searched
        // again on later calls.
        tried = true;
        std::string path = FindDefaultPath();
        if (path.empty())
            Log::Error("Font: no CJK font found (install fonts-wqy-microhei, or set render.font to a font file)");
        else
            font = Load(path);
    }
    return font;
}

bool Font::HasGlyph(char32_t c) const { return stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c)) != 0; }

float Font::Ascent(float size) const { return impl_->ascent * impl_->Scale(size); }
// stb reports the descent as a negative number; the sign is turned so that LineHeight can add it.
float Font::Descent(float size) const { return -impl_->descent * impl_->Scale(size); }
float Font::LineGap(float size) const { return impl_->lineGap * impl_->Scale(size); }

float Font::Advance(char32_t c, float size) const {
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&impl_->info, static_cast<int>(c), &advance, &lsb);
    return advance * impl_->Scale(size);
}

const Font::Glyph& Font::Rasterize(char32_t c, float size) {
    static const Glyph kNone;
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(size > 0 && size <= kMaxGlyphSize)) return kNone;
    int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c));
    // Size 13.4 gives 53.6 + 0.5, cut to 54, so its bitmap is made at 13.5. Characters the face
    // lacks all have index 0 and share one entry per size.
    auto key = std::make_pair(index, static_cast<int>(size * 4 + 0.5f));
    if (auto it = impl_->cache.find(key); it != impl_->cache.end()) return it->second;
    // This is what ends the life of references returned earlier; a cache hit never gets here.
    if (impl_->cache.size() >= kMaxCachedGlyphs) impl_->cache.clear();
    Glyph g;
    // Taken from the rounded key, not from `size`, so the bitmap does not depend on which caller
    // asked first.
    float scale = impl_->Scale(key.second / 4.0f);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&impl_->info, index, scale, scale, &x0, &y0, &x1, &y1);
    // A glyph without ink, such as a space, is cached with empty coverage, which callers test for.
    if (x1 > x0 && y1 > y0) {
        g.width = x1 - x0;
        g.height = y1 - y0;
        g.left = x0;
        g.top = y0;
        g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
        stbtt_MakeGlyphBitmap(&impl_->info, g.coverage.data(), g.width, g.height, g.width, scale, scale, index);
    }
    return impl_->cache.emplace(key, std::move(g)).first->second;
}

}  // namespace engine
