// Engine core: frame overhead, scene loading, template instantiation.
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bench/Bench.h"
#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A component with fields but no per-frame hooks, like most parts of a unit.
class BenchPart : public Component {
    RAGTAG_COMPONENT(BenchPart)
public:
    float mass = 1;
    int layerMask = 0;
    std::string label = "part";
    Ref<BenchPart> next;
};
RAGTAG_REGISTER(BenchPart);
// Part and TemplateOf write "mass", "label" and "next" as JSON keys, so a field renamed here must
// be renamed there too.
void BenchPart::Reflect(ComponentBuilder<BenchPart>& r) {
    r.field("mass", &BenchPart::mass)
        .field("layerMask", &BenchPart::layerMask)
        .field("label", &BenchPart::label)
        .field("next", &BenchPart::next);
}

// One with an (empty) Update, the worst case of an idle component.
class BenchTicker : public Component {
    RAGTAG_COMPONENT(BenchTicker)
public:
    int ticks = 0;
    void Update() override { ++ticks; }
};
RAGTAG_REGISTER(BenchTicker);
void BenchTicker::Reflect(ComponentBuilder<BenchTicker>& r) {
    r.field("ticks", &BenchTicker::ticks);
}

// The index makes parts differ: Part(3) has mass 4 and label "p3". The other fields are left out
// of the JSON.
nlohmann::json Part(int i) {
    return {{"type", "BenchPart"}, {"mass", 1.0 + i}, {"label", "p" + std::to_string(i)}};
}

// A template of `n` entities: a root with a chain of children, two components each, and a
// reference from every part to its parent's.
nlohmann::json TemplateOf(int n) {
    // nlohmann::json turns a braced list into an object only if every element is a pair starting
    // with a string, so this component list becomes an array of two objects.
    nlohmann::json root = {{"name", "Root"}, {"components", {Part(0), {{"type", "BenchTicker"}}}}};
    root["children"] = nlohmann::json::array();
    // Starts at 1 because the root counts as one of the n: 40 gives 39 children, all directly
    // under the root, and 80 components.
    for (int i = 1; i < n; ++i) {
        nlohmann::json c = {{"name", "C" + std::to_string(i)}, {"position", {i, 0, 0}}};
        nlohmann::json p = Part(i);
        p["next"] = ".:BenchPart";
        c["components"] = {p, {{"type", "BenchPart"}}};
        root["children"].push_back(c);
    }
    return root;
}

int RunCore() {
    // The process id keeps runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("ragtag-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "things");
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before a World reads it.
    std::ofstream(dir / "things" / "unit40.json") << TemplateOf(40).dump();
    nlohmann::json scene = {{"entities", nlohmann::json::array()}};
    // Integer division lays the entities out 50 to a row in 40 rows: entity 123 stands at x 23, z
    // 2.
    for (int i = 0; i < 2000; ++i)
        scene["entities"].push_back({{"name", "E" + std::to_string(i)},
                                     {"position", {i % 50, 0, i / 50}},
                                     {"components", {Part(i), {{"type", "BenchPart"}}}}});
    std::ofstream(dir / "scenes" / "0.json") << scene.dump();
    std::ofstream(dir / "scenes" / "1.json") << R"({"entities": []})";

    {
        World w;
        for (int i = 0; i < 1000; ++i) {
            Entity* e = w.CreateEntity("idle");
            e->AddComponent<BenchPart>();
            e->AddComponent<BenchPart>();
            e->AddComponent<BenchPart>();
        }
        // One untimed frame first, so that work done only once for new entities stays out of the
        // figure.
        w.RunFrame(1 / 60.f);
        bench::Report("frame_1000_entities_x3_idle_us",
                      bench::MedianMicros(2000, [&] { w.RunFrame(1 / 60.f); }));
    }
    {
        World w;
        for (int i = 0; i < 1000; ++i) {
            Entity* e = w.CreateEntity("ticking");
            e->AddComponent<BenchTicker>();
            e->AddComponent<BenchTicker>();
            e->AddComponent<BenchTicker>();
        }
        w.RunFrame(1 / 60.f);
        bench::Report("frame_1000_entities_x3_with_update_us",
                      bench::MedianMicros(2000, [&] { w.RunFrame(1 / 60.f); }));
    }
    {
        // Cold: read, parse, check and build the scene file, then instantiate it.
        double cold = bench::MedianMicros(10, [&] {
            // The World is built and torn down inside the timed function, so both count towards
            // the cold figure.
            World w({dir.string()});
            w.LoadSceneNow(0);
        });
        bench::Report("scene_load_2000_entities_cold_ms", cold / 1000.0);
        World w({dir.string()});
        w.LoadSceneNow(0);
        // Scene 0 is already loaded here, so each run goes to the empty scene and back; the figure
        // covers both loads.
        double warm = bench::MedianMicros(20, [&] {
            w.LoadSceneNow(1);
            w.LoadSceneNow(0);
        });
        bench::Report("scene_load_2000_entities_warm_ms", warm / 1000.0);
    }
    {
        World w({dir.string()});
        const Template* t = Resources::Load("things/unit40");
        std::vector<Entity*> made;
        // The instances pile up during the measurement, 501 with the warm-up call, and are
        // destroyed only after the figure is reported, so their removal is not timed.
        double inst = bench::MedianMicros(500, [&] { made.push_back(w.Instantiate(*t)); });
        bench::Report("instantiate_40_entity_template_us", inst);
        for (Entity* e : made) w.Destroy(e);
        w.RunFrame(1 / 60.f);
    }
    // Each World above lives in its own block, so none is left when its content folder goes.
    fs::remove_all(dir);
    return 0;
}

bench::Registrar core("core", "engine core: frame overhead, scene load, instantiate", &RunCore);

}  // namespace
