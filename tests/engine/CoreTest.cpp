// Entities, components, lifecycle, references, templates, scenes, routines, time and random.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/tween/Tween.h"
#include "tests/support/ContentErrors.h"

using namespace engine;

namespace {

// Runs a World frame by frame and compares what the engine did with an expected trace or state.
// Probe is the main instrument: its hooks append "name:Hook" texts to the shared g_log, and Take()
// hands that log over and empties it. The log outlives a single test, so a test that compares it
// exactly clears it once its setup is done. Later tests load templates and scenes from the core
// content folder, or write small faulty files to a scratch folder and search the error text for
// the file and JSON path.
std::vector<std::string> g_log;

enum class Mode { Slow, Fast };
// These names are the text form of the values: JSON and Parse accept "Slow" and "Fast", and
// "Medium" is refused with a message that lists both.
RAGTAG_ENUM(Mode, Slow, Fast)

class Probe : public Component {
    RAGTAG_COMPONENT(Probe)
public:
    std::string label;
    // The fields from here to spawn cover the kinds of value a content file can set by name:
    // references to a component or an entity, a list of references, an enum and a template.
    Ref<Probe> partner;
    Ref<Entity> buddy;
    std::vector<Ref<Probe>> others;
    Mode mode = Mode::Slow;
    TemplateRef spawn;
    // The template tests rely on this default: 1.5 on a prototype shows that a changed copy did
    // not write back to it.
    float speed = 1.5f;
    int hits = 0;

    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void OnDisable() override { Log("OnDisable"); }
    void Start() override { Log("Start"); }
    void Update() override { Log("Update"); }
    void FixedUpdate() override { Log("FixedUpdate"); }
    void LateUpdate() override { Log("LateUpdate"); }
    void OnDestroy() override { Log("OnDestroy"); }
    void Hit(int n) { hits += n; }

private:
    // Awake runs before a test can set the label: fall back to the entity's name.
    void Log(const char* what) {
        g_log.push_back((label.empty() ? entity().name : label) + ":" + what);
    }
};

RAGTAG_REGISTER(Probe);
// The quoted names are the contract with the outside: they are the keys in a component's JSON and
// the names that FindField and FindOperation look up. Renaming one breaks the content files and
// the expected error paths.
void Probe::Reflect(ComponentBuilder<Probe>& r) {
    r.field("label", &Probe::label)
        .field("partner", &Probe::partner)
        .field("buddy", &Probe::buddy)
        .field("others", &Probe::others)
        .field("mode", &Probe::mode)
        .field("spawn", &Probe::spawn)
        .field("speed", &Probe::speed)
        .field("hits", &Probe::hits)
        .op("Hit", &Probe::Hit)
        .check([](const Probe& p, ContentCheck& c) {
            // The first argument of Fail becomes the last part of the reported path, so a speed of
            // -1 in the first child's first component reads "/children/0/components/0/speed: must
            // not be negative".
            if (p.speed < 0) c.Fail("speed", "must not be negative");
            // An unset buddy passes. The parent is compared by identity, so references must
            // already be resolved when this runs: with A and B both under R, a Probe on B naming A
            // fails, because A's parent is R.
            if (p.buddy && p.buddy->parent() != &p.entity()) c.Fail("buddy", "must be a child");
        });
}

// A component with no per-frame hooks.
class Quiet : public Component {
    RAGTAG_COMPONENT(Quiet)
};
RAGTAG_REGISTER(Quiet);
void Quiet::Reflect(ComponentBuilder<Quiet>&) {}

// Copies before clearing, so the next call returns only what was logged since this one.
std::vector<std::string> Take() {
    auto out = g_log;
    g_log.clear();
    return out;
}

const std::string kContent = std::string(RAGTAG_TEST_CONTENT_DIR) + "/core";
constexpr float kFrame = 1.0f / 60.0f;

// The entity gets the same text as the label because AddComponent already logs Awake and OnEnable,
// before the label is set; both ways of naming a line then give the same prefix.
Probe* MakeProbe(World& w, const std::string& label, Transform* parent = nullptr) {
    Entity* e = w.CreateEntity(label, parent);
    auto* p = e->AddComponent<Probe>();
    p->label = label;
    return p;
}

}  // namespace

TEST(Lifecycle, AwakeAndEnableAtCreationStartBeforeFirstUpdateFixedStepsBeforeUpdate) {
    World w;
    g_log.clear();
    MakeProbe(w, "a");
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:Awake", "a:OnEnable"}));

    // 1/60 s per frame against a 0.02 s step: the first frame has no step yet, the second one.
    w.RunFrame(kFrame);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:Start", "a:Update", "a:LateUpdate"}));
    w.RunFrame(kFrame);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a:FixedUpdate", "a:Update", "a:LateUpdate"}));
}

TEST(Lifecycle, ComponentMadeDuringUpdateStartsNextFrame) {
    World w;
    struct Maker : Component {
        World* world = nullptr;
        bool made = false;
        void Update() override {
            // Without this guard a new probe would appear in the second frame too, and its Awake
            // would spoil the exact trace expected there.
            if (made) return;
            made = true;
            MakeProbe(*world, "late");
        }
    };
    Entity* e = w.CreateEntity("maker");
    e->AddComponent<Maker>()->world = &w;
    g_log.clear();
    w.RunFrame(kFrame);
    // Creation delivers Awake and OnEnable on the spot, inside Maker's Update, but the new probe
    // gets neither Start nor the LateUpdate of the frame that is already running.
    EXPECT_EQ(Take(), (std::vector<std::string>{"late:Awake", "late:OnEnable"}));
    w.RunFrame(kFrame);
    // By the second frame 0.033 s have passed, so one 0.02 s step is due, and Start must come
    // before even that FixedUpdate.
    EXPECT_EQ(Take(), (std::vector<std::string>{"late:Start", "late:FixedUpdate", "late:Update",
                                                "late:LateUpdate"}));
}

TEST(Lifecycle, DestroyIsDeferredToTheEndOfTheFrameAndRefsThenReadNone) {
    World w;
    Probe* a = MakeProbe(w, "a");
    Probe* child = MakeProbe(w, "child", &a->transform());
    Ref<Probe> ra(a), rc(child);
    Ref<Entity> re(&a->entity());
    w.RunFrame(kFrame);
    g_log.clear();

    struct Killer : Component {
        Ref<Entity> victim;
        // This asks for the same entity that the test has already asked to destroy, so the frame
        // also covers a repeated request for a victim that is still alive.
        void Update() override { engine::Destroy(victim.get()); }
    };
    w.CreateEntity("killer")->AddComponent<Killer>()->victim = re;
    w.Destroy(&a->entity());
    EXPECT_TRUE(ra);  // still there until the frame ends
    w.RunFrame(kFrame);
    auto log = Take();
    // Still updated in the frame of the request, then disabled and destroyed, child included.
    EXPECT_NE(std::find(log.begin(), log.end(), "a:Update"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "child:OnDestroy"), log.end());
    auto dis = std::find(log.begin(), log.end(), "a:OnDisable");
    auto des = std::find(log.begin(), log.end(), "a:OnDestroy");
    // Checked first so that the comparison below means something: if OnDisable were missing, dis
    // would be the end iterator and could not be less than a found des.
    ASSERT_NE(des, log.end());
    EXPECT_LT(dis, des);
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(re);
    EXPECT_EQ(ra.get(), nullptr);
    EXPECT_EQ(w.entityCount(), 1u);  // the killer
}

TEST(Lifecycle, DestroyAfterDelayAndDestroyingOneComponent) {
    World w;
    Probe* a = MakeProbe(w, "a");
    Ref<Entity> ra(&a->entity());
    w.Destroy(&a->entity(), 0.1f);
    Probe* b = MakeProbe(w, "b");
    auto* quiet = b->entity().AddComponent<Quiet>();
    Ref<Quiet> rq(quiet);
    // Only the component is named here, so its entity and the Probe beside it must still be there
    // after the frame.
    w.Destroy(quiet);
    w.RunFrame(kFrame);
    EXPECT_FALSE(rq);
    EXPECT_TRUE(b->entity().GetComponent<Probe>());
    for (int i = 0; i < 4; ++i) w.RunFrame(kFrame);  // 0.083 s in all
    EXPECT_TRUE(ra);
    // Two more frames bring the total to seven, about 0.117 s. The sixth lands almost exactly on
    // the 0.1 s delay, where float rounding could decide either way, so nothing is checked between
    // them.
    w.RunFrame(kFrame);
    w.RunFrame(kFrame);
    EXPECT_FALSE(ra);
}

TEST(Lifecycle, InactiveEntitiesWaitForAwakeAndDeactivationDisables) {
    World w;
    Entity* parent = w.CreateEntity("parent");
    parent->SetActive(false);
    g_log.clear();
    Probe* p = MakeProbe(w, "p", &parent->transform());
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(p->entity().activeInHierarchy());
    // The entity's own flag stays true under an inactive parent; activeInHierarchy is the one that
    // takes the parents into account.
    EXPECT_TRUE(p->entity().activeSelf());
    w.RunFrame(kFrame);
    EXPECT_TRUE(Take().empty());  // no Start while inactive

    parent->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:Awake", "p:OnEnable"}));
    w.RunFrame(kFrame);
    // Only the first entry matters here: Start was held back through the inactive frame and must
    // precede whatever else this frame delivers.
    EXPECT_EQ(Take().front(), "p:Start");

    p->setEnabled(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:OnDisable"}));
    w.RunFrame(kFrame);
    EXPECT_TRUE(Take().empty());
    p->setEnabled(true);
    parent->SetActive(false);
    // No second Awake appears, since that hook already ran at the first activation. No frame runs
    // between the two calls, so both entries come directly from the state changes.
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:OnEnable", "p:OnDisable"}));
}

TEST(Lifecycle, RoutinesRunAfterTheirDelayAndStopWithTheirOwner) {
    World w;
    Probe* a = MakeProbe(w, "a");
    Probe* b = MakeProbe(w, "b");
    Probe* c = MakeProbe(w, "c");
    int ranA = 0, ranB = 0, ranC = 0, chained = 0;
    a->StartRoutine(0.1f, [&] {
        ++ranA;
        // Started from inside a running routine, so the new delay counts from that moment: 0.05 s
        // is three more frames, which is what the last loop runs.
        a->StartRoutine(0.05f, [&] { ++chained; });
    });
    b->StartRoutine(0.1f, [&] { ++ranB; });
    c->StartRoutine(0.1f, [&] { ++ranC; });
    // The entity goes at the end of the first frame, well before its routine is due at 0.1 s.
    w.Destroy(&b->entity());
    for (int i = 0; i < 5; ++i) w.RunFrame(kFrame);
    // Five frames are 0.083 s, so c's routine is still pending here. Activating the entity again
    // must not bring it back, which is why ranC stays 0 after the sixth frame.
    c->entity().SetActive(false);  // deactivation stops its routines for good
    c->entity().SetActive(true);
    EXPECT_EQ(ranA, 0);
    w.RunFrame(kFrame);  // 6 frames = 0.1 s
    EXPECT_EQ(ranA, 1);
    EXPECT_EQ(ranB, 0);
    EXPECT_EQ(ranC, 0);
    for (int i = 0; i < 3; ++i) w.RunFrame(kFrame);
    EXPECT_EQ(chained, 1);
}

TEST(Time, FixedStepsFollowScaledTime) {
    World w;
    int steps = 0;
    struct Counter : Component {
        int* n = nullptr;
        float seen = 0;
        void FixedUpdate() override {
            ++*n;
            // Read inside the hook on purpose: during a fixed step deltaTime is the step length of
            // 0.02 s, not the length of the frame.
            seen = Time::deltaTime();
        }
    };
    auto* c = w.CreateEntity("c")->AddComponent<Counter>();
    c->n = &steps;
    for (int i = 0; i < 60; ++i) w.RunFrame(kFrame);
    // Sixty frames make one second, and 1 / 0.02 is 50 steps. At half speed the same sixty frames
    // cover 0.5 s and give 25.
    EXPECT_EQ(steps, 50);
    EXPECT_FLOAT_EQ(c->seen, 0.02f);
    Time::setTimeScale(0.5f);
    steps = 0;
    for (int i = 0; i < 60; ++i) w.RunFrame(kFrame);
    EXPECT_EQ(steps, 25);
    // Every other shown frame runs a whole simulated frame of its own length.
    EXPECT_NEAR(Time::deltaTime(), kFrame, 1e-7);
    // 60 frames at full speed plus 30 of the 60 shown at half speed.
    EXPECT_EQ(w.time().simulatedFrames, 90);
    Time::setTimeScale(0);
    steps = 0;
    w.RunFrame(kFrame);
    EXPECT_EQ(steps, 0);
}

TEST(Transform, ReparentKeepsWorldPlacement) {
    World w;
    Entity* a = w.CreateEntity("a");
    a->transform().setLocalPosition({10, 0, 0});
    a->transform().setLocalRotation(Quat::Euler(0, 90, 0));
    a->transform().setLocalScale({2, 2, 2});
    Entity* b = w.CreateEntity("b");
    b->transform().setPosition({1, 2, 3});
    b->transform().setRotation(Quat::Euler(10, 20, 30));
    // Keeping the world placement means working out new local values: under a parent scaled by 2,
    // the child's world scale of 1 needs a local scale of 0.5.
    b->transform().SetParent(&a->transform());
    EXPECT_EQ(b->parent(), a);
    Vec3 p = b->transform().position();
    EXPECT_NEAR(p.x, 1, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    EXPECT_NEAR(p.z, 3, 1e-4);
    EXPECT_LT(Quat::Angle(b->transform().rotation(), Quat::Euler(10, 20, 30)), 0.05f);
    EXPECT_NEAR(b->transform().lossyScale().x, 1, 1e-5);
    a->transform().setLocalPosition({11, 0, 0});  // the child follows
    EXPECT_NEAR(b->transform().position().x, 2, 1e-4);

    // Detaching keeps the world placement too, so x stays at the 2 it reached when the parent
    // moved by one.
    b->transform().SetParent(nullptr);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_NEAR(b->transform().position().x, 2, 1e-4);
    // Never under its own subtree.
    a->transform().SetParent(&b->transform());
    Entity* c = w.CreateEntity("c", &a->transform());
    // At this point b holds a and a holds c, so this request would close a loop. It is ignored and
    // a stays under b.
    a->transform().SetParent(&c->transform());
    EXPECT_EQ(a->parent(), b);
}

TEST(Transform, EulerAnglesRoundTrip) {
    const Vec3 cases[] = {{0, 0, 0},    {30, 0, 0},   {0, 45, 0},     {0, 0, 60},
                          {10, 20, 30}, {80, 270, 5}, {350, 10, 200}, {0, 180, 0}};
    for (Vec3 e : cases) {
        Quat q = Quat::Euler(e);
        Vec3 back = q.eulerAngles();
        // Compares rotations, not angles, because different angle triples can describe the same
        // rotation and eulerAngles may return another one than was put in.
        EXPECT_LT(Quat::Angle(Quat::Euler(back), q), 0.05f) << e.x << " " << e.y << " " << e.z;
    }
    // Yaw 90 turns forward (z) into right (x); pitch 90 turns it down.
    Vec3 f = Quat::Euler(0, 90, 0) * Vec3::forward();
    EXPECT_NEAR(f.x, 1, 1e-5);
    Vec3 d = Quat::Euler(90, 0, 0) * Vec3::forward();
    EXPECT_NEAR(d.y, -1, 1e-5);
    Vec3 ex = Quat::Euler(0, 90, 0).eulerAngles();
    EXPECT_NEAR(ex.y, 90, 1e-3);
}

TEST(Templates, CopiesRemapReferencesIntoTheCopy) {
    World w({kContent});
    const Template* t = Resources::Load("things/Pair");
    ASSERT_TRUE(t);
    g_log.clear();
    Entity* one = w.Instantiate(*t, {5, 0, 0}, Quat::identity());
    Entity* two = w.Instantiate(*t);
    // Awake/OnEnable at once for the active parts; the inactive child waits.
    auto log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "root:Awake"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "right:Awake"), 0);

    for (Entity* e : {one, two}) {
        auto* root = e->GetComponent<Probe>();
        auto* left = e->FindChild("Left")->GetComponent<Probe>();
        auto* right = e->FindChild("Right")->GetComponent<Probe>();
        // The references must land on the parts of this very copy. With two copies alive, one that
        // still pointed at the prototype or at the other copy would fail here.
        EXPECT_EQ(root->partner.get(), right);
        EXPECT_EQ(root->buddy.get(), e->FindChild("Left"));
        ASSERT_EQ(root->others.size(), 3u);
        EXPECT_EQ(root->others[0].get(), left);
        EXPECT_EQ(root->others[1].get(), right);
        EXPECT_FALSE(root->others[2]);
        EXPECT_EQ(left->partner.get(), root);
        EXPECT_EQ(right->partner.get(), left);
        EXPECT_EQ(right->mode, Mode::Fast);
        EXPECT_FALSE(e->FindChild("Right")->activeSelf());
        EXPECT_FALSE(e->isPrototype());
    }
    // The given position applies to the root: with the root at x 5, Left ends at 4, one unit to
    // its side.
    EXPECT_NEAR(one->FindChild("Left")->transform().position().x, 4, 1e-5);
    // The prototype is untouched by changes to a copy.
    one->GetComponent<Probe>()->speed = 9;
    EXPECT_FLOAT_EQ(t->root().GetComponent<Probe>()->speed, 1.5f);
    EXPECT_TRUE(t->root().isPrototype());
}

TEST(Templates, NestedInstancesAndTemplateFields) {
    World w({kContent});
    const Template* t = Resources::Load("things/Spawner");
    ASSERT_TRUE(t);
    Entity* s = w.Instantiate(*t);
    auto* probe = s->GetComponent<Probe>();
    ASSERT_TRUE(probe->spawn);
    // The same pointer as a direct load: the field and the caller share one template instead of
    // holding separate copies.
    EXPECT_EQ(probe->spawn.tpl, Resources::Load("things/Pair"));
    Entity* nested = s->FindChild("Nested");
    ASSERT_TRUE(nested);
    EXPECT_NEAR(nested->transform().position().z, 5, 1e-5);
    auto* inner = nested->GetComponent<Probe>();
    EXPECT_EQ(inner->partner.get(), nested->FindChild("Right")->GetComponent<Probe>());
    // A template that does not exist gives null, unlike a damaged file, which is reported as a
    // ContentError.
    EXPECT_EQ(Resources::Load("things/Missing"), nullptr);
}

TEST(Templates, InstancesAddComponentsAndChildrenAndSetFields) {
    World w({kContent});
    const Template* t = Resources::Load("things/Variant");
    ASSERT_TRUE(t);
    Entity* v = w.Instantiate(*t);
    EXPECT_EQ(v->name, "Variant");
    EXPECT_EQ(v->GetComponent<Probe>()->label, "variant");
    EXPECT_TRUE(v->GetComponent<Quiet>());
    EXPECT_FLOAT_EQ(v->FindChild("Right")->GetComponent<Probe>()->speed, 4);
    Entity* extra = v->FindChild("Extra");
    ASSERT_TRUE(extra);
    auto* left = v->FindChild("Left")->GetComponent<Probe>();
    // References work in both directions between an added child and the template's own parts:
    // Extra points at Left, and below, Left's list points back at Extra.
    EXPECT_EQ(extra->GetComponent<Probe>()->partner.get(), left);
    ASSERT_EQ(left->others.size(), 1u);
    EXPECT_EQ(left->others[0].get(), extra->GetComponent<Probe>());
    // The template it copies is untouched.
    EXPECT_FLOAT_EQ(
        Resources::Load("things/Pair")->root().FindChild("Right")->GetComponent<Probe>()->speed,
        1.5f);
}

TEST(Scenes, LoadAtTheEndOfTheFrameKeepingSurvivors) {
    World w({kContent});
    w.LoadSceneNow(0);
    Entity* keeper = w.FindEntity("Keeper");
    ASSERT_TRUE(keeper);
    auto* kp = keeper->GetComponent<Probe>();
    // References between roots of one scene point at the loaded copies.
    EXPECT_EQ(kp->partner.get(), w.FindEntity("Other")->GetComponent<Probe>());
    w.MarkSurvivesSceneLoad(*keeper);
    // This child is not marked itself; it must survive because its parent does.
    Entity* child = w.CreateEntity("child", &keeper->transform());
    Ref<Entity> other(w.FindEntity("Other"));

    w.LoadScene(1);
    // LoadScene only records the request, so the old index and the old entities are still in place
    // until the frame ends.
    EXPECT_EQ(w.sceneIndex(), 0);
    EXPECT_TRUE(other);
    w.RunFrame(kFrame);
    EXPECT_EQ(w.sceneIndex(), 1);
    EXPECT_FALSE(other);
    EXPECT_EQ(w.FindEntity("Keeper"), keeper);
    EXPECT_EQ(w.FindEntity("child"), child);
    EXPECT_TRUE(w.FindEntity("Fresh"));
    EXPECT_FALSE(kp->partner);  // pointed into the old scene
    // The keeper's own Probe and one from scene 1; the entity "child" has none.
    EXPECT_EQ(w.FindObjectsOfType<Probe>().size(), 2u);
}

TEST(Registry, FieldsOperationsAndTextForms) {
    const ComponentInfo* info = Registry::FindComponent("Probe");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->FindField("enabled"));  // every component has it
    EXPECT_TRUE(info->hooks & kHookUpdate);
    EXPECT_FALSE(Registry::FindComponent("Quiet")->hooks & kHookUpdate);

    World w;
    Probe* p = MakeProbe(w, "p");
    const FieldInfo* speed = info->FindField("speed");
    std::string err;
    // address() takes a Component pointer, hence the cast, and gives the place of the field inside
    // it. Parse and Format work on that place, so passing &p->speed directly does the same.
    EXPECT_TRUE(speed->type->Parse(speed->address(static_cast<Component*>(p)), "650", &err));
    EXPECT_EQ(speed->type->Format(&p->speed), "650");
    EXPECT_FALSE(speed->type->Parse(&p->speed, "fast", &err));
    const FieldInfo* mode = info->FindField("mode");
    EXPECT_TRUE(mode->type->Parse(&p->mode, "Fast", &err));
    EXPECT_EQ(p->mode, Mode::Fast);
    EXPECT_FALSE(mode->type->Parse(&p->mode, "Medium", &err));
    // Still "Fast": the refused "Medium" must leave the old value in place.
    EXPECT_EQ(mode->type->Format(&p->mode), "Fast");

    const OperationInfo* hit = info->FindOperation("Hit");
    ASSERT_TRUE(hit);
    // The kind follows from the parameter of Probe::Hit, and it tells the caller which member of
    // OpArg to fill, here i.
    EXPECT_EQ(hit->arg, ArgKind::Int);
    OpArg arg;
    arg.i = 3;
    hit->call(*p, arg);
    EXPECT_EQ(p->hits, 3);

    // Writing `enabled` through the registry delivers the hooks.
    g_log.clear();
    const FieldInfo* enabled = info->FindField("enabled");
    void* addr = enabled->address(static_cast<Component*>(p));
    ASSERT_TRUE(enabled->type->Parse(addr, "false", &err));
    // Needed after a direct write to the field's address: this call gives the component the chance
    // to react to the new value.
    enabled->afterWrite(static_cast<Component*>(p));
    EXPECT_EQ(Take(), (std::vector<std::string>{"p:OnDisable"}));

    struct Case {
        float v;
        const char* text;
    };
    // Seven significant digits are kept: 1234567 prints in full, while 12345678 has eight and is
    // rounded to 1.234568E+07.
    for (Case c : {Case{650, "650"},
                   {0.5f, "0.5"},
                   {1e7f, "1E+07"},
                   {-2.25f, "-2.25"},
                   {1234567, "1234567"},
                   {0.1f, "0.1"},
                   {12345678, "1.234568E+07"}})
        EXPECT_EQ(FormatFloat(c.v), c.text);
}

namespace {
// `text` as things/<file>.json beside the core content's pair, loaded.
std::string LoadError(const std::string& file, const std::string& text) {
    support::ScratchContent dir;
    dir.Write("things/" + file + ".json", text);
    // Several cases build on things/Pair, so it has to lie in the same folder as the file under
    // test.
    dir.Copy(kContent + "/things/Pair.json", "things/Pair.json");
    return support::LoadError(dir.dir(), "things/" + file);
}
}  // namespace

TEST(Content, FaultsNameTheFileAndTheJsonPath) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The expected text may be any part of the message. Indexes in a path count from zero, so
    // "/components/0/others/1" is the second entry of the list in the first component.
    const Case cases[] = {
        {"{\"name\": ", "things/t.json: /name: malformed JSON"},
        {"[1, 2]", "things/t.json: /: expected an entity object"},
        {R"({"components": [{"type": "Nope"}]})",
         "/components/0/type: unknown component type 'Nope'"},
        {R"({"components": [{"type": "Probe", "sped": 1}]})",
         "/components/0/sped: unknown field 'sped' of Probe"},
        {R"({"components": [{"type": "Probe", "speed": "x"}]})",
         "/components/0/speed: expected a number"},
        {R"({"components": [{"type": "Probe", "hits": 1.5}]})",
         "/components/0/hits: expected an integer"},
        {R"({"components": [{"type": "Probe", "mode": "Medium"}]})",
         "'Medium' is not a Mode (one of Slow, Fast)"},
        {R"({"components": [{"type": "Probe", "partner": "Ghost:Probe"}]})",
         "/components/0/partner: 'Ghost' names no entity"},
        {R"({"children": [{"name": "A"}], "components": [{"type": "Probe", "partner": "A"}]})",
         "/components/0/partner: 'A' has no Probe"},
        {R"({"components": [{"type": "Probe", "others": [null, "Nope:Probe"]}]})",
         "/components/0/others/1: 'Nope' names no entity"},
        {R"({"components": [{"type": "Probe", "spawn": "things/none"}]})",
         "/components/0/spawn: no template 'things/none'"},
        {R"({"components": [{"type": "Probe", "spawn": "../etc/passwd"}]})",
         "is not a valid template path"},
        {R"({"children": [{"template": "things/t"}]})",
         "/children/0/template: template 'things/t' includes itself"},
        {R"({"colour": 1})", "/colour: unknown entity key 'colour'"},
        {R"({"layer": 40})", "/layer: expected a layer from 0 to 31"},
        {R"({"template": "things/Pair", "set": {"Nope:Probe.speed": 1}})",
         "/set/Nope:Probe.speed: 'Nope' names no entity of the template"},
        {R"({"template": "things/Pair", "set": {"Left:Quiet.speed": 1}})",
         "/set/Left:Quiet.speed: 'Left' has no Quiet"},
        {R"({"template": "things/Pair", "set": {"Left:Probe.sped": 1}})",
         "/set/Left:Probe.sped: unknown field 'sped' of Probe"},
        {R"({"template": "things/Pair", "set": {"Left:Probe.speed": "x"}})",
         "/set/Left:Probe.speed: expected a number"},
        {R"({"template": "things/Pair", "set": {"Left.speed": 1}})",
         "expected \"path:Type.field\""},
        {R"({"set": {".:Probe.speed": 1}})", "/set: unknown entity key 'set'"},
        {R"({"children": [{"name": "A", "components": [{"type": "Probe", "speed": -1}]}]})",
         "/children/0/components/0/speed: must not be negative"},
        {R"({"name": "R", "children": [{"name": "A"}, {"name": "B", "components": [{"type": "Probe", "buddy": "A"}]}]})",
         "/children/1/components/0/buddy: must be a child"},
    };
    for (const Case& c : cases) {
        std::string msg = LoadError("t", c.text);
        EXPECT_NE(msg.find(c.expected), std::string::npos) << c.text << "\n  got: " << msg;
    }
}

TEST(Content, AFaultyTemplateIsNotHalfLoaded) {
    support::ScratchContent dir;
    dir.Write("things/t.json", R"({"components": [{"type": "Probe", "speed": "x"}]})");
    Content c(dir.dir());
    const std::string fault = "things/t.json: /components/0/speed: expected a number";
    EXPECT_NE(support::LoadError(c, "things/t").find(fault), std::string::npos);
    // Not cached as if it were fine.
    EXPECT_NE(support::LoadError(c, "things/t").find(fault), std::string::npos);
    // The same fault must also surface when the content is validated as a whole, not just when
    // this template is asked for.
    EXPECT_NE(support::ValidateError(c).find(fault), std::string::npos);
}

TEST(Content, SettingsAreFlatTextsWithAFallback) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    auto dir =
        std::filesystem::temp_directory_path() / ("ragtag-set-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Content none(dir.string());  // no settings file: every key falls back
        EXPECT_EQ(none.Setting("videoLink", "https://example.org"), "https://example.org");
    }
    struct Case {
        const char* text;
        const char* error;  // empty: loads
    };
    const Case cases[] = {
        {R"({"videoLink": "https://a.example/v", "other": ""})", ""},
        {R"({"videoLink": 7})", "settings.json: /videoLink: must be a string"},
        {R"(["https://a.example/v"])", "settings.json: /: must be an object"},
        {R"({"videoLink": )", "settings.json: /videoLink: malformed JSON"},
    };
    for (const Case& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Content can read the file.
        std::ofstream(dir / "settings.json", std::ios::trunc) << c.text;
        Content content(dir.string());
        if (*c.error == 0) {
            EXPECT_EQ(content.Setting("videoLink"), "https://a.example/v");
            // A key that is present with an empty text counts as set, so the fallback "x" is not
            // used.
            EXPECT_EQ(content.Setting("other", "x"), "");
            EXPECT_EQ(content.Setting("missing", "x"), "x");
            continue;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {  // a damaged file is never taken as empty
            try {
                content.Setting("videoLink");
                // Reached only when Setting did not throw, which means the damaged file was
                // accepted.
                ADD_FAILURE() << c.text << " loaded";
            } catch (const ContentError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        }
        EXPECT_THROW(content.ValidateAll(), ContentError) << c.text;
    }
    std::filesystem::remove_all(dir);
}

TEST(Random, SeededAndWithinBounds) {
    RandomGenerator a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        std::uint32_t x = a.NextU32();
        // Both generators are advanced once per turn and so stay in step; an extra draw from
        // either would break the comparison.
        EXPECT_EQ(x, b.NextU32());
        differs |= x != c.NextU32();
    }
    EXPECT_TRUE(differs);
    int seen[5] = {};
    for (int i = 0; i < 5000; ++i) {
        int v = a.Range(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LT(v, 6);  // the upper bound is exclusive
        ++seen[v - 1];
        float f = a.Range(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
    }
    // Five values share 5000 draws, about 1000 each, so 800 leaves room for chance. The seed is
    // fixed, so the counts are the same on each run.
    for (int n : seen) EXPECT_GT(n, 800);
    // An empty range, or a reversed one as in the next line, returns its first argument.
    EXPECT_EQ(a.Range(4, 4), 4);
    EXPECT_EQ(a.Range(5, 2), 5);
}

namespace {
// Records the engine systems' phases while a test wants them.
bool g_recordPhases = false;
class PhaseRecorder : public FrameSystem {
public:
    void OnInput() override { Note("input"); }
    void OnPhysicsStep(float) override { Note("physics"); }
    void OnRender() override { Note("render"); }

private:
    static void Note(const char* what) {
        if (g_recordPhases) g_log.push_back(what);
    }
};
// The variable exists for its initializer, which registers the recorder during static
// initialization, before the tests build a World.
[[maybe_unused]] const bool g_phaseRecorder = [] {
    RegisterFrameSystem(1000, [] { return std::make_unique<PhaseRecorder>(); });
    return true;
}();
}  // namespace

TEST(Lifecycle, OneFrameRunsItsPhasesInTheWrittenOrder) {
    World w;
    Probe* p = MakeProbe(w, "p");
    Entity* doomed = w.CreateEntity("doomed");
    doomed->AddComponent<Probe>()->label = "doomed";
    w.RunFrame(kFrame);  // p and doomed start; no step is due yet
    // The two warm-up frames get Start out of the way and set the clock: 0.033 s have used one
    // 0.02 s step, and the next frame reaches 0.05 s, so exactly one more falls in the recorded
    // frame.
    w.RunFrame(kFrame);
    // With no delay the routine is due in the very next frame, the recorded one.
    p->StartRoutine(0, [] { g_log.push_back("routine"); });
    Tweens::Value(&p->entity(), 0, 1, 0, [](float) { g_log.push_back("tween"); });
    w.Destroy(doomed);
    g_log.clear();
    g_recordPhases = true;
    w.RunFrame(kFrame);
    g_recordPhases = false;
    std::vector<std::string> log;
    for (auto& s : g_log)
        if (s.rfind("doomed:", 0) != 0 || s == "doomed:OnDestroy") log.push_back(s);
    EXPECT_EQ(log,
              (std::vector<std::string>{"input", "p:FixedUpdate", "physics", "p:Update", "routine",
                                        "tween", "p:LateUpdate", "doomed:OnDestroy", "render"}));
}
