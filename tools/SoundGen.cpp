// ragtag-soundgen OUTDIR [NAME...]: renders the game's sounds into OUTDIR as 16-bit 44.1 kHz
// WAV files (all of them, or the names given). The build runs it; nothing it writes is kept
// in the repository.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/Sounds.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ragtag-soundgen OUTDIR [NAME...]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "ragtag-soundgen: cannot create %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    int wanted = argc - 2, made = 0;
    for (const soundgen::Recipe& r : soundgen::Recipes()) {
        bool pick = wanted == 0;
        for (int i = 2; i < argc; ++i) pick = pick || r.name == std::string(argv[i]);
        if (!pick) continue;
        std::string error;
        if (!soundgen::WriteWav((dir / (std::string(r.name) + ".wav")).string(), r.make(),
                                &error)) {
            std::fprintf(stderr, "ragtag-soundgen: %s\n", error.c_str());
            return 1;
        }
        ++made;
    }
    if (wanted > 0 && made != wanted) {
        std::fprintf(stderr, "ragtag-soundgen: unknown sound name among the arguments\n");
        return 2;
    }
    return 0;
}
