// Writes one metadata image per library of the running libtomeva's ABI into the folder it is given:
// "<library>.bytes", the content key and file name the boot looks for.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/loader/MetadataImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tomeva_metadata_images OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (const std::string& library : engine::AbiLibraryNames()) {
        const std::string image = engine::MakeMetadataImage(library);
        std::ofstream file(out / (library + ".bytes"), std::ios::binary | std::ios::trunc);
        file.write(image.data(), static_cast<std::streamsize>(image.size()));
        if (!file.flush()) {
            std::cerr << "tomeva_metadata_images: could not write " << (out / (library + ".bytes")).string() << "\n";
            return 1;
        }
    }
    return 0;
}
