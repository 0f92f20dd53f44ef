// Writes the sample's generated assets into a folder the content tool packs: the module under the
// keys "HotFix" and "HotFixGo", one metadata image per framework library, a texture and a sound.
//   make_sample_assets MODULE.so OUT_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "engine/loader/MetadataImage.h"

namespace {

// Replaces an existing file. A failed open leaves the stream in a failed state and the write does
// nothing, so the one check below covers both; the exception ends in main's handler.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write " + path.string());
}

// A 64x64 checkerboard with a gradient, as PNG.
std::string Texture() {
    constexpr int size = 64;
    std::vector<std::uint8_t> pixels(size * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &pixels[(y * size + x) * 4];
            // Squares are 8 pixels wide: at x=8, y=0 the sum is 1, so the pixel is light with red
            // 32 and green 0. The gradient peaks at 4*63 = 252, which still fits a byte.
            const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(dark ? 40 : 4 * x);
            p[1] = static_cast<std::uint8_t>(dark ? 60 : 4 * y);
            p[2] = 180;
            p[3] = 255;
        }
    std::string png;
    // stb takes a plain function pointer, so the lambda captures nothing and gets the string
    // through the context argument. The last argument is the row stride, 256 bytes.
    stbi_write_png_to_func(
        [](void* context, void* data, int length) { static_cast<std::string*>(context)->append(static_cast<const char*>(data), length); },
        &png, size, size, 4, pixels.data(), size * 4);
    return png;
}

// WAV fields are little-endian whatever the host: 22050 (0x5622) is written as 22 56.
void Put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xff), char(v >> 8)}); }
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// A short click: 60 ms of a decaying 880 Hz tone, 16-bit mono PCM at 22050 Hz, as WAV.
std::string Click() {
    constexpr std::uint32_t rate = 22050;
    // 22050 * 60 / 1000 = 1323 samples, so 2646 bytes of data.
    constexpr std::uint32_t samples = rate * 60 / 1000;
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // The value goes through int16_t first, since converting a negative double straight to an
        // unsigned type is undefined.
        Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::exp(-t * 60) * std::sin(2 * M_PI * 880 * t))));
    }
    std::string wav = "RIFF";
    // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header, then the samples, here 36 + 2646 = 2682.
    Put32(wav, 36 + static_cast<std::uint32_t>(data.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);  // PCM
    Put16(wav, 1);  // mono
    Put32(wav, rate);
    // Bytes per second, then bytes per sample frame and bits per sample; all three must change
    // together with the channel count or sample width.
    Put32(wav, rate * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

}  // namespace

// Returns 2 for wrong usage and 1 for a failure; files written before the failure stay in place.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_sample_assets MODULE.so OUT_DIR\n";
        return 2;
    }
    try {
        const std::filesystem::path out = argv[2];
        std::filesystem::create_directories(out);
        std::ifstream in(argv[1], std::ios::binary);
        const std::string module{std::istreambuf_iterator<char>(in), {}};
        // A missing file and an empty one both read as an empty string, so this check catches
        // either before any asset is written.
        if (module.empty()) throw std::runtime_error(std::string("could not read ") + argv[1]);
        WriteFile(out / "HotFix.bytes", module);
        WriteFile(out / "HotFixGo.bytes", module);
        for (const std::string& library : engine::AbiLibraryNames())
            WriteFile(out / (library + ".bytes"), engine::MakeMetadataImage(library));
        WriteFile(out / "SampleTexture.png", Texture());
        WriteFile(out / "Click.wav", Click());
    } catch (const std::exception& e) {
        std::cerr << "make_sample_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
