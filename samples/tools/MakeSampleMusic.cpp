// Writes the sample's background music: a four-second loop of a soft arpeggio in A minor,
// 16-bit stereo PCM at 22050 Hz, as WAV. The build turns it into Ogg Vorbis when oggenc is there.
//   make_sample_music OUT.wav
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void Put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xff), char(v >> 8)}); }
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

std::string Music() {
    constexpr int rate = 22050;
    constexpr double noteSeconds = 0.25;
    // A3 C4 E4 A4, F3 A3 C4 F4, C4 E4 G4 C5, E3 G#3 B3 E4 (semitones from A4 = 440 Hz)
    const int notes[] = {-12, -9, -5, 0, -16, -12, -9, -4, -9, -5, -2, 3, -17, -13, -10, -5};
    const int frames = static_cast<int>(noteSeconds * rate);
    std::string data;
    for (int n = 0; n < 16; ++n) {
        const double freq = 440.0 * std::pow(2.0, notes[n] / 12.0);
        const double pan = 0.5 + 0.3 * std::sin(n * 0.8);  // the notes wander between the sides
        for (int f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / rate;
            const double envelope = std::min(1.0, t * 200) * std::exp(-4.0 * t);  // soft attack, decay
            const double v = 0.25 * envelope * (std::sin(2 * M_PI * freq * t) + 0.3 * std::sin(4 * M_PI * freq * t));
            Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * (1 - pan) * 2 * 32767 * 0.5))));
            Put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * pan * 2 * 32767 * 0.5))));
        }
    }
    std::string wav = "RIFF";
    Put32(wav, 36 + static_cast<std::uint32_t>(data.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);  // PCM
    Put16(wav, 2);  // stereo
    Put32(wav, rate);
    Put32(wav, rate * 4);
    Put16(wav, 4);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample_music OUT.wav\n";
        return 2;
    }
    const std::string wav = Music();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    if (!out) {
        std::cerr << "make_sample_music: could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
