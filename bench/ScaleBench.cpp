// Whole battles of the whole roster (melee, ranged and ability units in turn) at growing
// sizes, played as `ragtag battle` plays them, each on one thread and on the machine's cores:
// simulated seconds per wall second, ms per step, µs per body-step, Bullet's share, the
// process's peak memory and the battle's hash. Each battle runs in a process of its own (this
// program again, told by RAGTAG_SCALE_ONE), so that its peak memory is its own and not the
// largest of everything run before it; the one-thread and all-core runs of a size alternate,
// so that they meet the same machine. Also the plain load of a battle scene.
//   RAGTAG_SCALE_SIZES=20,63   the sizes (default 20, 63, 126, 250, 500)
//   RAGTAG_SCALE_REPEAT=N      runs of each size and thread count (default 1)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/Time.h"
#include "engine/core/Workers.h"
#include "engine/core/World.h"
#include "engine/nav/NavSystem.h"
#include "engine/physics/PhysicsWorld.h"
#include "game/services/Database.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
// Every unit button of the battle stage but the Titan's (3), whose width the 500-unit grid's
// spacing cannot take: blades, shields, spears that stick, bombs, torrents and spells.
const int kKinds[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
constexpr double kFightSeconds = 8;  // simulated, per size

std::unique_ptr<World> Game() {
    auto w = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 0});
    w->LoadSceneNow(0);
    w->RunFrame(kFrame);
    return w;
}

// `count` units of the roster in turn on a grid over a placement area 24 m wide, 10 m deep,
// centred at z = centreZ; the rows farthest from the camera come first, so that no placed
// unit hides a later tap.
std::vector<app::ArmyUnit> Grid(int count, float centreZ, int firstUnit) {
    const int rows = std::min(10, std::max(1, (count + 12) / 13));
    const int cols = (count + rows - 1) / rows;
    std::vector<app::ArmyUnit> army;
    for (int i = 0; i < count; ++i) {
        const int row = i / cols, col = i % cols;
        const float x =
            cols == 1 ? 0 : -11.2f + 22.4f * static_cast<float>(col) / static_cast<float>(cols - 1);
        const float depth =
            rows == 1 ? 0 : 4.2f - 8.4f * static_cast<float>(row) / static_cast<float>(rows - 1);
        army.push_back({kKinds[(firstUnit + i) % kKindCount], "", x, centreZ + depth, "bench"});
    }
    return army;
}

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One battle in this process; prints its figures as "key value" lines.
int RunOne(int units, int threads) {
    Workers::SetThreads(threads);
    // RAGTAG_SCALE_MIN_PAIRS: the pairs from which the contacts' search goes to the workers.
    if (const char* m = std::getenv("RAGTAG_SCALE_MIN_PAIRS"))
        ParallelStep::minPairs = std::atoi(m);
    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());
    app::BattleSetup s;
    s.maxSeconds = kFightSeconds;
    s.blue = Grid((units + 1) / 2, -8, 0);
    s.red = Grid(units / 2, 8, kKindCount / 2);
    std::unique_ptr<World> w = Game();
    PhysicsSystem* physics = w->system<PhysicsSystem>();
    NavSystem* nav = w->system<NavSystem>();
    app::BattleResult r;
    // Placing is not fighting: the counters are read where the fight begins.
    double bulletBefore = 0, dampersBefore = 0, navBefore = 0, searchBefore = 0;
    std::size_t bodies = 0, pairsBefore = 0;
    const auto& search = static_cast<const phys::Dispatcher&>(*physics->dynamics().getDispatcher());
    s.onFightStart = [&] {
        searchBefore = search.seconds;
        pairsBefore = search.pairsSeen;
        bulletBefore = physics->bulletSeconds();
        dampersBefore = physics->dampersSeconds();
        navBefore = nav->busySeconds();
        bodies = physics->bodiesInWorld();
    };
    try {
        r = app::PlayBattle(*w, s);
    } catch (const app::BattleError& e) {
        std::fprintf(stderr, "scale bench: %s\n", e.message.c_str());
        return 1;
    }
    const double steps = r.simulatedSeconds / static_cast<double>(w->time().fixedDeltaTime);
    std::printf("threads %d\n", Workers::Shared().threads());
    std::printf("realtime_factor %.6f\n", r.simulatedSeconds / r.wallSeconds);
    std::printf("ms_per_step %.6f\n", 1000 * r.wallSeconds / steps);
    std::printf(
        "us_per_body_step %.6f\n",
        1e6 * r.wallSeconds / steps / static_cast<double>(std::max<std::size_t>(bodies, 1)));
    std::printf("bodies %zu\n", bodies);
    std::printf("game_over_bullet %.6f\n",
                r.wallSeconds / (physics->bulletSeconds() - bulletBefore));
    std::printf("bullet_share_percent %.6f\n",
                100 * (physics->bulletSeconds() - bulletBefore) / r.wallSeconds);
    std::printf("dampers_share_percent %.6f\n",
                100 * (physics->dampersSeconds() - dampersBefore) / r.wallSeconds);
    std::printf("nav_share_percent %.6f\n", 100 * (nav->busySeconds() - navBefore) / r.wallSeconds);
    // The contacts' search (part of Bullet's step) and the broadphase pairs it goes over.
    std::printf("contact_search_share_percent %.6f\n",
                100 * (search.seconds - searchBefore) / r.wallSeconds);
    std::printf("contact_search_ms_per_step %.6f\n",
                1000 * (search.seconds - searchBefore) / steps);
    std::printf("pairs_per_step %.6f\n",
                static_cast<double>(search.pairsSeen - pairsBefore) / steps);
    std::printf("islands_at_end %d\n", physics->islandWorld().lastIslands);
    std::printf("simulated_s %.6f\n", r.simulatedSeconds);
    std::printf("placing_s %.6f\n", r.setupWallSeconds);
    std::printf("survivors %d\n", r.blue.survivors + r.red.survivors);
    std::printf("hash %llu\n", static_cast<unsigned long long>(r.hash));
    std::printf("peak_rss_mb %.6f\n", PeakMegabytes());
    std::fflush(stdout);
    w.reset();
    Prefs::Install(nullptr);
    return 0;
}

// Runs this program again for one battle and reads back its figures.
bool Child(int units, int threads, std::map<std::string, double>& out, std::string& hash) {
    // Everything the child needs is made before the fork: the workers of an earlier
    // subcommand may hold the allocator's lock at that moment.
    std::string one = "RAGTAG_SCALE_ONE=" + std::to_string(units) + "," + std::to_string(threads);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "RAGTAG_SCALE_ONE=", 17) != 0) env.push_back(*e);
    env.push_back(one.data());
    env.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char sub[] = "scale";
    char* args[] = {exe, sub, nullptr};
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        execve(exe, args, env.data());
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::istringstream in(text);
    std::string key, value;
    while (in >> key >> value) {
        if (key == "hash")
            hash = value;
        else
            out[key] = std::atof(value.c_str());
    }
    return true;
}

std::vector<int> Sizes() {
    std::vector<int> sizes = {20, 63, 126, 250, 500};
    if (const char* e = std::getenv("RAGTAG_SCALE_SIZES")) {
        sizes.clear();
        std::stringstream in(e);
        for (std::string item; std::getline(in, item, ',');)
            if (int n = std::atoi(item.c_str()); n > 0) sizes.push_back(n);
    }
    return sizes;
}

int RunScale() {
    if (const char* one = std::getenv("RAGTAG_SCALE_ONE")) {
        int units = 0, threads = 1;
        if (std::sscanf(one, "%d,%d", &units, &threads) != 2 || units <= 0) return 2;
        return RunOne(units, threads);
    }
    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());
    // A battle scene's load and first frame (navigation bake, the controller's start).
    std::vector<double> loads;
    for (int run = 0; run < 7; ++run) {
        std::unique_ptr<World> w = Game();
        game::Database::Instance()->IsSandbox = true;
        const auto a = std::chrono::steady_clock::now();
        w->LoadSceneNow(1);
        w->RunFrame(kFrame);
        loads.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                .count());
    }
    std::sort(loads.begin(), loads.end());
    bench::Report("scene_load_sandbox_ms", loads[loads.size() / 2]);
    Prefs::Install(nullptr);

    const int cores = Workers::Threads() > 1 ? Workers::Threads() : Workers::kMaxThreads;
    const char* repeat = std::getenv("RAGTAG_SCALE_REPEAT");
    const int runs = std::max(1, repeat ? std::atoi(repeat) : 1);
    int rc = 0;
    for (int units : Sizes()) {
        const std::string n = "units" + std::to_string(units) + "_";
        std::map<std::string, std::vector<double>> one, all;
        std::string hashOne, hashAll;
        bool same = true;
        for (int run = 0; run < runs; ++run)
            for (int threads : {1, cores}) {
                std::map<std::string, double> f;
                std::string hash;
                if (!Child(units, threads, f, hash)) {
                    std::fprintf(stderr, "scale bench: the %d-unit battle on %d threads failed\n",
                                 units, threads);
                    rc = 1;
                    continue;
                }
                std::string& first = threads == 1 ? hashOne : hashAll;
                if (first.empty()) first = hash;
                same = same && hash == (hashOne.empty() ? hash : hashOne) && hash == first;
                for (const auto& [k, v] : f) (threads == 1 ? one : all)[k].push_back(v);
            }
        auto report = [&](const std::string& key, const char* suffix,
                          std::map<std::string, std::vector<double>>& from) {
            auto& v = from[key];
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            bench::Report(n + key + suffix, v[v.size() / 2]);
            if (v.size() > 1) {
                bench::Report(n + key + suffix + "_min", v.front());
                bench::Report(n + key + suffix + "_max", v.back());
            }
        };
        for (const char* key : {"realtime_factor", "ms_per_step", "us_per_body_step",
                                "game_over_bullet", "bullet_share_percent", "dampers_share_percent",
                                "nav_share_percent", "contact_search_share_percent",
                                "contact_search_ms_per_step", "peak_rss_mb", "placing_s"}) {
            report(key, "_1thread", one);
            report(key, "_allcores", all);
        }
        report("threads", "_allcores", all);
        report("bodies", "", one);
        report("pairs_per_step", "", one);
        report("islands_at_end", "", one);
        report("simulated_s", "", one);
        report("survivors", "", one);
        std::printf("%shash = %s\n", n.c_str(), hashOne.c_str());
        bench::Report(n + "hash_same_on_all_threads",
                      same && !hashOne.empty() && hashOne == hashAll ? 1 : 0);
        if (!one["realtime_factor"].empty() && !all["realtime_factor"].empty())
            bench::Report(n + "allcores_over_1thread",
                          all["realtime_factor"][all["realtime_factor"].size() / 2] /
                              one["realtime_factor"][one["realtime_factor"].size() / 2]);
    }
    return rc;
}

bench::Registrar reg("scale",
                     "whole mixed battles of 20 to 500 units, one thread and all cores: speed, "
                     "memory, hash",
                     RunScale);

}  // namespace
