/*
 * Checks UI layout, pointer hit testing, buttons, content bindings and the joystick by building
 * small entity trees in a World and reading back what they do. Widgets come from the fixture's
 * helpers or from templates in content. Input is queued first and takes effect when Frame runs, so
 * a click is a move, a press and a release spread over frames. Bindings and listeners append text
 * to the shared g_calls, and the tests compare its contents and order. Screen size is global too,
 * so the fixture resets it before and after each test.
 */
#include "engine/ui/UI.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/tween/Tween.h"
#include "tests/support/ContentErrors.h"

namespace {

using engine::Button;
using engine::Canvas;
using engine::CanvasGroup;
using engine::Entity;
using engine::Image;
using engine::Input;
using engine::Joystick;
using engine::Label;
using engine::Rect;
using engine::UIRect;
using engine::Vec2;
using engine::Vec3;

std::vector<std::string> g_calls;  // what the test components below were asked to do

// A target for button bindings, with one operation of each argument kind.
class UiTestProbe : public engine::Component {
    RAGTAG_COMPONENT(UiTestProbe)
public:
    std::string label;
    void Add(int n) { g_calls.push_back(label + ":Add " + std::to_string(n)); }
    void Rename(const std::string& s) { g_calls.push_back(label + ":Rename " + s); }
    // FormatFloat writes a whole number without a decimal part, which the expected "Scale 2"
    // relies on.
    void Scale(float f) { g_calls.push_back(label + ":Scale " + engine::FormatFloat(f)); }
    void Toggle(bool b) { g_calls.push_back(label + ":Toggle " + (b ? "true" : "false")); }
    void Ping() { g_calls.push_back(label + ":Ping"); }
};
RAGTAG_REGISTER(UiTestProbe);
void UiTestProbe::Reflect(engine::ComponentBuilder<UiTestProbe>& r) {
    // The strings are what content uses: "UiTestProbe.Add" in a binding's call finds the method
    // registered as "Add". Renaming one here breaks the templates and the error texts checked
    // below. The method's parameter type decides which arg a binding must give.
    r.field("label", &UiTestProbe::label)
        .op("Add", &UiTestProbe::Add)
        .op("Rename", &UiTestProbe::Rename)
        .op("Scale", &UiTestProbe::Scale)
        .op("Toggle", &UiTestProbe::Toggle)
        .op("Ping", &UiTestProbe::Ping);
}

// A single-instance type: bindings reach it through its accessor, never by searching.
class UiTestService : public engine::Component {
    RAGTAG_COMPONENT(UiTestService)
public:
    static inline engine::Ref<UiTestService> current;
    void Ping() { g_calls.push_back("service:Ping"); }
};
RAGTAG_REGISTER(UiTestService);
void UiTestService::Reflect(engine::ComponentBuilder<UiTestService>& r) {
    // Supplies the target for bindings to this type. When current is null the binding does
    // nothing, which the second click of the bindings test uses.
    r.op("Ping", &UiTestService::Ping).instance([] { return current.get(); });
}

// The position is the offset from the anchor point on the parent's rect to the widget's own pivot.
// The tables fill the members in by order, so moving one changes what the cases mean.
struct Spec {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 size{100, 100};
    Vec2 position;
    float scale = 1;
};

// A 1920x1080 screen, so screen pixels and reference units agree unless a test changes it.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The size is shared by the whole process, and some tests change it. Setting it before and
        // after means neither an earlier test nor this one can shift another's rects.
        engine::Screen::SetSize(1920, 1080);
        g_calls.clear();
    }
    void TearDown() override { engine::Screen::SetSize(1920, 1080); }

    void Frame() { world_.RunFrame(1.0f / 60); }

    Entity* MakeCanvas(const char* name, int sortOrder = 0) {
        Entity* e = world_.CreateEntity(name);
        e->AddComponent<Canvas>()->sortOrder = sortOrder;
        return e;
    }
    Entity* Widget(const char* name, Entity* parent, const Spec& s) {
        Entity* e = world_.CreateEntity(name, parent ? &parent->transform() : nullptr);
        auto* r = e->AddComponent<UIRect>();
        r->anchor = s.anchor;
        r->pivot = s.pivot;
        r->size = s.size;
        e->transform().setLocalPosition({s.position.x, s.position.y, 0});
        e->transform().setLocalScale(Vec3::one() * s.scale);
        return e;
    }
    // An image placed by its centre, from the canvas's bottom-left corner.
    Entity* Box(const char* name, Entity* parent, Vec2 center, Vec2 size) {
        // Position counts from the parent's bottom-left corner, so for a nested box it is relative
        // to that parent: (200, 200) inside a panel that begins at 300 lands on 500.
        Entity* e = Widget(name, parent, {{0, 0}, {0.5f, 0.5f}, size, center, 1});
        e->AddComponent<Image>();
        return e;
    }
    Button* MakeButton(const char* name, Entity* parent, Vec2 center, Vec2 size = {200, 100}) {
        Entity* e = Box(name, parent, center, size);
        auto* b = e->AddComponent<Button>();
        // Captures the pointer, not the characters, so name must outlive the button; the callers
        // pass string literals.
        b->AddListener([name] { g_calls.push_back(std::string(name) + ":click"); });
        return b;
    }
    std::string HitName(Vec2 p) {
        Entity* e = engine::UI::Raycast(p);
        return e ? e->name : "none";
    }
    void MouseTo(Vec2 p) {
        Input::QueuePointerMove(p);
        Frame();
    }
    void MouseButton(bool down) {
        Input::QueuePointerButton(0, down);
        Frame();
    }

    engine::World world_;
};

void ExpectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.min.x, want.min.x, 1e-3f);
    EXPECT_NEAR(got.min.y, want.min.y, 1e-3f);
    EXPECT_NEAR(got.max.x, want.max.x, 1e-3f);
    EXPECT_NEAR(got.max.y, want.max.y, 1e-3f);
}

// ---- layout ----------------------------------------------------------------------------------

TEST_F(UiTest, RectMath) {
    struct Case {
        const char* name;
        std::optional<Spec> parent;  // between the canvas and the widget
        Spec widget;
        Rect want;
    };
    // A widget's pivot lands at the parent's anchor point plus its position, and the size spreads
    // out around it. Centred: (960, 540) minus half of 200 by 100 gives (860, 490). Under a parent
    // at scale 2, offset and size both double: the parent's top-right is (1360, 740), the offset
    // of -10 becomes -20, and 100 by 50 becomes 200 by 100, so the child spans (1140, 640) to
    // (1340, 740).
    const Case cases[] = {
        {"centred",
         {},
         {{0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, 1},
         {{860, 490}, {1060, 590}}},
        {"bottom-left anchor and pivot",
         {},
         {{0, 0}, {0, 0}, {100, 50}, {10, 20}, 1},
         {{10, 20}, {110, 70}}},
        {"top-right anchor and pivot",
         {},
         {{1, 1}, {1, 1}, {100, 40}, {-10, -10}, 1},
         {{1810, 1030}, {1910, 1070}}},
        {"anchor and pivot differ",
         {},
         {{0, 1}, {0.5f, 0}, {100, 40}, {0, 0}, 1},
         {{-50, 1080}, {50, 1120}}},
        {"offset local y",
         {},
         {{0.5f, 0}, {0.5f, 0}, {400, 200}, {0, 300}, 1},
         {{760, 300}, {1160, 500}}},
        {"own scale shrinks about the pivot",
         {},
         {{0, 0}, {0, 0}, {200, 100}, {0, 0}, 0.5f},
         {{0, 0}, {100, 50}}},
        {"own scale about a centred pivot",
         {},
         {{0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, 2},
         {{760, 440}, {1160, 640}}},
        {"nested in a placed parent",
         Spec{{0, 0}, {0, 0}, {400, 200}, {100, 100}, 1},
         {{1, 0.5f}, {0.5f, 0.5f}, {50, 50}, {0, 0}, 1},
         {{475, 175}, {525, 225}}},
        {"nested with an offset",
         Spec{{0, 0}, {0, 0}, {400, 200}, {100, 100}, 1},
         {{0, 0}, {0, 0}, {50, 50}, {20, 30}, 1},
         {{120, 130}, {170, 180}}},
        {"scaled parent scales the child's size and offset",
         Spec{{0.5f, 0.5f}, {0.5f, 0.5f}, {400, 200}, {0, 0}, 2},
         {{1, 1}, {1, 1}, {100, 50}, {-10, 0}, 1},
         {{1140, 640}, {1340, 740}}},
        {"scaled parent and child",
         Spec{{0, 0}, {0, 0}, {400, 200}, {0, 0}, 0.5f},
         {{0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100}, {40, 0}, 2},
         {{70, 0}, {170, 100}}},
        {"mirrored by a negative scale",
         {},
         {{0.5f, 0.5f}, {0, 0}, {100, 100}, {0, 0}, -1},
         {{860, 440}, {960, 540}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* canvas = MakeCanvas("Canvas");
        Entity* parent = c.parent ? Widget("Parent", canvas, *c.parent) : canvas;
        Entity* w = Widget("Widget", parent, c.widget);
        // A negative scale must still give min below max: the mirrored case runs from 960 back to
        // 860 and is reported as 860 to 960.
        ExpectRect(w->GetComponent<UIRect>()->rect(), c.want);
        ExpectRect(engine::UI::RectOf(*w), c.want);
        // Destruction waits for the end of a frame; running one here keeps the next case's canvas
        // alone in the world.
        world_.Destroy(canvas);
        Frame();
    }
}

TEST_F(UiTest, RectPassesThroughEntitiesWithoutUIRect) {
    Entity* canvas = MakeCanvas("Canvas");
    Entity* parent = Widget("Parent", canvas, {{0, 0}, {0, 0}, {400, 200}, {100, 100}, 1});
    Entity* plain = world_.CreateEntity("Plain", &parent->transform());
    plain->transform().setLocalPosition({999, 999, 0});  // no UIRect: no say in the layout
    Entity* w = Widget("Widget", plain, {{1, 1}, {1, 1}, {50, 50}, {0, 0}, 1});
    // An entity without a UIRect takes on the rect above it: here the parent's, (100, 100) plus
    // 400 by 200. The widget below it therefore anchors to that rect's top-right corner, (500,
    // 300).
    ExpectRect(engine::UI::RectOf(*plain), {{100, 100}, {500, 300}});
    ExpectRect(engine::UI::RectOf(*w), {{450, 250}, {500, 300}});
    // A canvas is the whole reference area, wherever it is.
    canvas->transform().setLocalPosition({50, 50, 0});
    ExpectRect(engine::UI::RectOf(*canvas), {{0, 0}, {1920, 1080}});
    ExpectRect(engine::UI::RectOf(*w), {{450, 250}, {500, 300}});
}

TEST_F(UiTest, CanvasScaler) {
    struct Case {
        int w, h;
        float scale;
        Vec2 origin;  // where reference (0, 0) lands on the screen
    };
    // The scale is the smaller of w / 1920 and h / 1080, so the whole reference area fits, and the
    // space left over is split evenly. At 1920x1200 the scale is 1 and 120 rows are left, 60 on
    // each side. At 1000x1080 the width decides: 1080 * 1000 / 1920 = 562.5 rows are used, so the
    // origin is at y = 258.75.
    const Case cases[] = {
        {1920, 1080, 1, {0, 0}},
        {3840, 2160, 2, {0, 0}},
        {960, 540, 0.5f, {0, 0}},
        {1920, 1200, 1, {0, 60}},   // taller: bars above and below
        {2560, 1080, 1, {320, 0}},  // wider: bars left and right
        {1000, 1080, 1000.0f / 1920, {0, (1080 - 1080 * 1000.0f / 1920) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        engine::Screen::SetSize(c.w, c.h);
        EXPECT_FLOAT_EQ(Canvas::scaleFactor(), c.scale);
        Vec2 o = Canvas::ReferenceToScreen({0, 0});
        EXPECT_NEAR(o.x, c.origin.x, 1e-3f);
        EXPECT_NEAR(o.y, c.origin.y, 1e-3f);
        Vec2 centre = Canvas::ReferenceToScreen({960, 540});
        EXPECT_NEAR(centre.x, c.w / 2.0f, 1e-3f);
        EXPECT_NEAR(centre.y, c.h / 2.0f, 1e-3f);
        Vec2 back = Canvas::ScreenToReference(Canvas::ReferenceToScreen({123, 456}));
        EXPECT_NEAR(back.x, 123, 1e-2f);
        EXPECT_NEAR(back.y, 456, 1e-2f);
    }
    // Both calls have one bad side, and neither may be half applied: the last good size, 1000 by
    // 1080 from the loop, has to remain.
    engine::Screen::SetSize(0, 500);  // nonsense sizes are ignored
    engine::Screen::SetSize(500, -1);
    EXPECT_EQ(engine::Screen::width(), 1000);
    EXPECT_EQ(engine::Screen::height(), 1080);
}

// ---- what is under the pointer ---------------------------------------------------------------

TEST_F(UiTest, RaycastFindsTheTopmostReceiver) {
    Entity* back = MakeCanvas("Back", 0);
    Entity* front = MakeCanvas("Front", 5);  // made before Low, but a higher order
    Entity* low = MakeCanvas("Low", 0);      // the same order as Back and later: above it

    Box("Panel", back, {500, 500}, {400, 400});                             // 300..700
    Box("PanelChild", world_.FindEntity("Panel"), {200, 200}, {100, 100});  // in Panel: 450..550
    Box("LaterSibling", back, {700, 500}, {200, 200});                      // 600..800, over Panel
    Box("Overlay", front, {1500, 500}, {200, 200});                         // 1400..1600
    Box("UnderOverlay", low, {1500, 500}, {400, 400});                      // 1300..1700
    Box("Beside", low, {1500, 900}, {100, 100});
    Box("BesideBack", back, {1500, 900}, {300, 300});

    Entity* text = Widget("Text", back, {{0, 0}, {0.5f, 0.5f}, {300, 300}, {500, 500}, 1});
    text->AddComponent<Label>()->text = "not a target";  // labels let the pointer through
    // This and the next few all cover (500, 500) and come after Panel, so if one of them received
    // the pointer it would hide PanelChild in the table below.
    Entity* ghost = Box("Ghost", back, {500, 500}, {100, 100});
    ghost->GetComponent<Image>()->receivesPointer = false;
    Entity* hidden = Box("Hidden", back, {500, 500}, {100, 100});
    hidden->SetActive(false);
    Entity* off = Box("DisabledImage", back, {500, 500}, {100, 100});
    off->GetComponent<Image>()->setEnabled(false);
    Entity* bare = Widget("BareRect", back, {{0, 0}, {0.5f, 0.5f}, {100, 100}, {500, 500}, 1});
    (void)bare;  // a rect alone receives nothing

    Entity* clear = Box("Clear", low, {100, 100}, {100, 100});
    clear->GetComponent<Image>()->color.a = 0;  // invisible, still a target

    // A panel shrunk to nothing (the menu's hidden panels) takes no press at the point its
    // rects collapse to; the widget under it does. Flat on one axis is nothing as well.
    Box("UnderShrunk", back, {1000, 300}, {100, 100});
    Entity* shrunk = Box("Shrunk", back, {1000, 300}, {200, 200});
    Box("ShrunkChild", shrunk, {100, 100}, {50, 50});
    // Edges count as hits, so a rect collapsed to the single point (1000, 300) would still contain
    // that point; an empty rect has to be ruled out separately.
    shrunk->transform().setLocalScale({0, 0, 0});
    Entity* flat = Box("Flat", back, {1000, 700}, {200, 200});
    flat->transform().setLocalScale({1, 0, 1});

    struct Case {
        Vec2 p;
        const char* want;
    };
    const Case cases[] = {
        // clang-format off
        {{320, 320}, "Panel"},
        {{500, 500}, "PanelChild"},    // child above its parent
        {{650, 500}, "LaterSibling"},  // later sibling above the earlier one
        {{1500, 500}, "Overlay"},      // higher sortOrder wins
        {{1350, 500}, "UnderOverlay"},
        {{1500, 900}, "Beside"},
        {{1420, 900}, "BesideBack"},
        {{100, 100}, "Clear"},
        {{1000, 1000}, "none"},
        {{300, 300}, "Panel"},         // edges count
        {{299.9f, 300}, "none"},
        {{1000, 300}, "UnderShrunk"},
        {{1000, 700}, "none"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(HitName(c.p), c.want) << c.p.x << "," << c.p.y;

    front->GetComponent<Canvas>()->setEnabled(false);  // a disabled canvas takes nothing
    EXPECT_EQ(HitName({1500, 500}), "UnderOverlay");
    // The change must be picked up with no disabling or re-adding of the canvas. With order -1 Low
    // now sits under Back, which swaps the winner at (1500, 900).
    low->GetComponent<Canvas>()->sortOrder = -1;
    EXPECT_EQ(HitName({1500, 900}), "BesideBack");
    back->SetActive(false);
    EXPECT_EQ(HitName({500, 500}), "none");
}

// Canvases of equal order stack in hierarchy order whatever order they were enabled in; a
// destroyed canvas is gone from the stack and a canvas of another world is never in it.
TEST_F(UiTest, CanvasStackFollowsTheHierarchyAsCanvasesComeAndGo) {
    Entity* first = MakeCanvas("First");
    Box("InFirst", first, {500, 500}, {200, 200});
    Entity* second = MakeCanvas("Second");
    Box("InSecond", second, {500, 500}, {200, 200});
    EXPECT_EQ(HitName({500, 500}), "InSecond");

    // Enabled again last, the first canvas is still below the second.
    first->GetComponent<Canvas>()->setEnabled(false);
    first->GetComponent<Canvas>()->setEnabled(true);
    first->SetActive(false);
    first->SetActive(true);
    EXPECT_EQ(HitName({500, 500}), "InSecond");

    {
        engine::World other;
        // Its order of 5 would put it on top if the stack were shared between worlds.
        other.CreateEntity("Elsewhere")->AddComponent<Canvas>()->sortOrder = 5;
        const std::vector<Canvas*> ours = Canvas::InDrawingOrder(world_);
        ASSERT_EQ(ours.size(), 2u);
        EXPECT_EQ(&ours[0]->entity(), first);
        EXPECT_EQ(&ours[1]->entity(), second);
    }
    EXPECT_EQ(HitName({500, 500}), "InSecond");

    world_.Destroy(second);
    Frame();
    EXPECT_EQ(HitName({500, 500}), "InFirst");
}

TEST_F(UiTest, CanvasGroupsShieldTheirSubtree) {
    struct Case {
        const char* name;
        float outerAlpha;
        bool outerBlocks;
        float innerAlpha;
        bool innerBlocks;
        bool innerEnabled;
        bool receives;
    };
    // The subtree stops receiving when either group, while enabled, lets the pointer through or
    // has an alpha of zero; the inner group cannot undo what the outer one does. Two groups at
    // 0.01 multiply to 0.0001, which still receives.
    const Case cases[] = {
        {"defaults", 1, true, 1, true, true, true},
        {"half and half", 0.5f, true, 0.5f, true, true, true},
        {"inner faded out", 1, true, 0, true, true, false},
        {"outer faded out", 0, true, 1, true, true, false},
        {"inner lets the pointer through", 1, true, 1, false, true, false},
        {"outer lets the pointer through", 1, false, 1, true, true, false},
        {"a disabled group has no say", 1, true, 0, false, false, true},
        {"tiny but not zero", 0.01f, true, 0.01f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* canvas = MakeCanvas("Canvas");
        Box("Behind", canvas, {500, 500}, {400, 400});
        Entity* outer = Widget("Outer", canvas, {{0, 0}, {0.5f, 0.5f}, {300, 300}, {500, 500}, 1});
        auto* og = outer->AddComponent<CanvasGroup>();
        og->setAlpha(c.outerAlpha);
        og->blocksPointer = c.outerBlocks;
        Entity* inner = Box("Inner", outer, {150, 150}, {200, 200});
        auto* ig = inner->AddComponent<CanvasGroup>();
        ig->setAlpha(c.innerAlpha);
        ig->blocksPointer = c.innerBlocks;
        ig->setEnabled(c.innerEnabled);
        // Inner covers 400 to 600 and this child 475 to 525. So (500, 500) tests the child, which
        // has no group of its own, and (560, 560) tests the entity that carries the group.
        Box("InnerChild", inner, {100, 100}, {50, 50});

        EXPECT_EQ(HitName({500, 500}), c.receives ? "InnerChild" : "Behind");
        EXPECT_EQ(HitName({560, 560}), c.receives ? "Inner" : "Behind");
        // A disabled group counts as a factor of 1: in that case 1 * 1 gives 1 although its alpha
        // is 0.
        float effective = c.outerAlpha * (c.innerEnabled ? c.innerAlpha : 1);
        EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*world_.FindEntity("InnerChild")), effective);
        world_.Destroy(canvas);
        Frame();
    }
}

TEST_F(UiTest, PointerOverUI) {
    Entity* canvas = MakeCanvas("Canvas");
    Box("Panel", canvas, {500, 500}, {200, 200});
    EXPECT_FALSE(engine::UI::IsPointerOverUI());  // no pointer yet
    MouseTo({500, 500});
    EXPECT_TRUE(engine::UI::IsPointerOverUI());
    MouseTo({1500, 500});
    EXPECT_FALSE(engine::UI::IsPointerOverUI());

    Input::QueueTouch(4, {1500, 900}, true);
    // (450, 450) is inside the panel's 400 to 600. With two fingers down, the call without an id
    // still answers for touch 4, not for whichever finger is over the panel.
    Input::QueueTouch(8, {450, 450}, true);
    Frame();
    EXPECT_FALSE(engine::UI::IsPointerOverUI(4));
    EXPECT_TRUE(engine::UI::IsPointerOverUI(8));
    EXPECT_FALSE(engine::UI::IsPointerOverUI(5));  // no such touch
    EXPECT_FALSE(engine::UI::IsPointerOverUI());   // the primary touch (4) is off the panel
}

// ---- buttons -----------------------------------------------------------------------------------

TEST_F(UiTest, ButtonClicksOnReleaseOverTheSameButton) {
    Entity* canvas = MakeCanvas("Canvas");
    Button* a = MakeButton("A", canvas, {500, 500});
    Button* b = MakeButton("B", canvas, {900, 500});
    Entity* icon = Box("Icon", &a->entity(), {50, 50}, {40, 40});  // presses bubble up to A
    (void)icon;
    // A label does not receive the pointer by default, so a press on the caption goes to B's own
    // image.
    Entity* caption = Widget("Caption", &b->entity(), {});
    caption->AddComponent<Label>()->text = "B";

    struct Case {
        const char* name;
        Vec2 press, release;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"press and release on A", {500, 500}, {520, 510}, {"A:click"}},
        {"on A's icon", {450, 500}, {455, 505}, {"A:click"}},
        {"on B's caption", {900, 500}, {900, 500}, {"B:click"}},
        {"press on A, release on B", {500, 500}, {900, 500}, {}},
        {"press on nothing, release on A", {1500, 900}, {500, 500}, {}},
        {"press on A, release off it", {500, 500}, {1500, 900}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        MouseTo(c.press);
        MouseButton(true);
        EXPECT_TRUE(g_calls.empty());  // nothing on the press
        MouseTo(c.release);
        MouseButton(false);
        EXPECT_EQ(g_calls, c.calls);
    }

    // A press and release queued together still click, on the next frame's release.
    g_calls.clear();
    Input::QueuePointerMove({500, 500});
    Input::QueuePointerButton(0, true);
    // Both edges arrive before one frame, yet the press must not be lost: the first Frame handles
    // the press and the release is held for the second.
    Input::QueuePointerButton(0, false);
    Frame();
    EXPECT_TRUE(g_calls.empty());
    Frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:click"}));

    // Not interactable: it still takes the press (nothing below reacts) but never clicks.
    g_calls.clear();
    a->interactable = false;
    MouseButton(true);
    MouseButton(false);
    EXPECT_TRUE(g_calls.empty());
    // Click is the direct route, with no pointer involved, and it obeys the same conditions: it
    // returns false and runs nothing while the button is not interactable, disabled or on an
    // inactive entity.
    EXPECT_FALSE(a->Click());
    a->interactable = true;
    a->setEnabled(false);
    EXPECT_FALSE(a->Click());
    a->setEnabled(true);
    a->entity().SetActive(false);
    EXPECT_FALSE(a->Click());
    a->entity().SetActive(true);
    EXPECT_TRUE(a->Click());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:click"}));
}

TEST_F(UiTest, ButtonLookFollowsThePointer) {
    Entity* canvas = MakeCanvas("Canvas");
    Button* a = MakeButton("A", canvas, {500, 500});
    MouseTo({500, 500});
    EXPECT_TRUE(a->isHovered());
    EXPECT_FALSE(a->isPressed());
    MouseButton(true);
    EXPECT_TRUE(a->isPressed());
    MouseTo({1500, 500});  // dragged off while held
    EXPECT_FALSE(a->isHovered());
    // Pressed needs both a press that began here and the pointer over the button. Sliding off
    // clears it without ending the press, so sliding back restores it and the release below still
    // clicks.
    EXPECT_FALSE(a->isPressed());
    MouseTo({510, 500});
    EXPECT_TRUE(a->isPressed());
    MouseButton(false);
    EXPECT_FALSE(a->isPressed());
    EXPECT_TRUE(a->isHovered());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A:click"}));

    // A finger hovers only while it is down.
    MouseTo({1500, 500});
    Input::QueueTouch(1, {500, 500}, true);
    Frame();
    EXPECT_TRUE(a->isHovered());
    EXPECT_TRUE(a->isPressed());
    Input::QueueTouch(1, {500, 500}, false);
    Frame();
    EXPECT_FALSE(a->isHovered());
    EXPECT_FALSE(a->isPressed());
}

TEST_F(UiTest, TopmostTakesThePress) {
    Entity* canvas = MakeCanvas("Canvas");
    MakeButton("Below", canvas, {500, 500});
    // Made after the button, so it lies above it and takes the press. Neither it nor its ancestors
    // hold a button, so nothing clicks; the press does not fall through to what lies beneath.
    Box("Cover", canvas, {500, 500}, {300, 300});  // a plain image over the button
    MouseTo({500, 500});
    MouseButton(true);
    MouseButton(false);
    EXPECT_TRUE(g_calls.empty());
    world_.FindEntity("Cover")->AddComponent<CanvasGroup>()->blocksPointer = false;
    MouseButton(true);
    MouseButton(false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Below:click"}));
}

// ---- bindings from content --------------------------------------------------------------------

TEST_F(UiTest, BindingsFromContentRunInOrderThenListeners) {
    engine::Content content(RAGTAG_TEST_CONTENT_DIR);
    const engine::Template* menu = content.FindTemplate("ui/Menu");
    ASSERT_NE(menu, nullptr);

    // The service sits on an inactive entity: only its accessor can reach it.
    Entity* holder = world_.CreateEntity("ServiceHolder");
    UiTestService::current = holder->AddComponent<UiTestService>();
    holder->SetActive(false);

    Entity* root = world_.Instantiate(*menu);
    // Renamed in the copy only: targets must follow the copy, not the template.
    root->FindChild("Other")->GetComponent<UiTestProbe>()->label = "copy";
    auto* play = root->FindChild("Play")->GetComponent<Button>();
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->onClick.size(), 5u);
    EXPECT_EQ(play->onClick[1].call(), "UiTestProbe.Rename");
    play->AddListener([] { g_calls.push_back("listener"); });
    Label* caption = root->FindChild("Play")->FindChild("Caption")->GetComponent<Label>();
    EXPECT_EQ(caption->alignment, engine::TextAlignment::Left);
    EXPECT_EQ(caption->fontSize, 36);

    ExpectRect(engine::UI::RectOf(play->entity()), {{810, 400}, {1110, 480}});
    MouseTo({960, 440});
    MouseButton(true);
    MouseButton(false);
    // Add and Scale ran on the first active probe found by type, Rename and Toggle on the copy's
    // entity Other. Ping came through the service's accessor, although its entity is inactive. The
    // listener added in code follows the content bindings.
    const std::vector<std::string> want = {"first:Add 3",      "copy:Rename go", "first:Scale 2",
                                           "copy:Toggle true", "service:Ping",   "listener"};
    EXPECT_EQ(g_calls, want);

    // Without a target the first active one is used.
    g_calls.clear();
    // With Probe hidden, the search moves on to the next active one, labelled copy. The service
    // binding finds no instance and is skipped, while the other bindings and the listener still
    // run and Click still reports true.
    root->FindChild("Probe")->SetActive(false);
    UiTestService::current = nullptr;
    EXPECT_TRUE(play->Click());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"copy:Add 3", "copy:Rename go", "copy:Scale 2",
                                                 "copy:Toggle true", "listener"}));

    // The template itself still points at its own entities.
    const Button* proto = menu->root().FindChild("Play")->GetComponent<Button>();
    EXPECT_EQ(proto->onClick[1].target.get(),
              menu->root().FindChild("Other")->GetComponent<UiTestProbe>());
}

// A held button acts on the press and stops on the lift, wherever the pointer is by then, and
// a finger that never lifts in the button's sight still stops it.
TEST_F(UiTest, HoldButtonPressesAndReleasesOncePerPointer) {
    engine::Content content(RAGTAG_TEST_CONTENT_DIR);
    Entity* root = world_.Instantiate(*content.FindTemplate("ui/Hold"));
    auto* zoom = root->FindChild("ZoomIn")->GetComponent<Button>();
    // Logged apart from the press and release bindings, so the log shows whether a lift also
    // counted as a click.
    zoom->AddListener([] { g_calls.push_back("click"); });

    MouseTo({960, 540});
    MouseButton(true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"zoom:Add 1"}));
    MouseTo({1700, 900});  // slides off while held: still held
    EXPECT_EQ(g_calls.size(), 1u);
    // The lift is far from the button: it sends the stop, Add 0, but no click, since a click needs
    // the release to be over the button.
    MouseButton(false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"zoom:Add 1", "zoom:Add 0"}));

    // Two fingers on it: each lift stops its own press.
    g_calls.clear();
    // Expect two starts in one frame, then for each lift a stop followed by its click. A single
    // held flag for the whole button would lose one of the stops.
    Input::QueueTouch(1, {960, 540}, true);
    Input::QueueTouch(2, {1000, 560}, true);
    Frame();
    Input::QueueTouch(1, {960, 540}, false);
    Frame();
    Input::QueueTouch(2, {1000, 560}, false);
    Frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"zoom:Add 1", "zoom:Add 1", "zoom:Add 0", "click",
                                                 "zoom:Add 0", "click"}));

    // Hidden while held: the lift still stops it, and a press on nothing starts nothing.
    g_calls.clear();
    MouseTo({960, 540});
    MouseButton(true);
    // Hidden between press and lift. The stop must still go out, or the held action would not end,
    // but with the button gone there is no click, and the second press finds nothing there.
    zoom->entity().SetActive(false);
    MouseButton(false);
    MouseButton(true);
    MouseButton(false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"zoom:Add 1", "zoom:Add 0"}));
}

// Each case writes one template whose button has a good binding, then the one under test.
class UiContentErrorTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id keeps two test runs at the same time from writing and deleting each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("ragtag-ui-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "ui");
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        UiTest::TearDown();
    }
    // The ContentError message, or "" when the template loads.
    std::string Load(const std::string& name, const std::string& binding) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before LoadError reads it. The binding under test is the second in onClick of
        // the second component, which gives the path /components/1/onClick/1.
        std::ofstream(dir_ / "ui" / (name + ".json"))
            << R"({ "name": "Bad", "children": [ { "name": "Kid" } ], "components": [
                   { "type": "UIRect" },
                   { "type": "Button", "onClick": [ { "call": "UiTestProbe.Ping" }, )"
            << binding << " ] } ] }";
        return support::LoadError(dir_.string(), "ui/" + name);
    }
    std::filesystem::path dir_;
};

TEST_F(UiContentErrorTest, BadBindingsNameFileAndPath) {
    struct Case {
        const char* binding;
        const char* path;  // after the binding's own path; null: it loads
        const char* reason;
    };
    // The path points at the key at fault, and is empty when the binding as a whole is wrong, as
    // with a missing call or a missing arg. 3000000000 is a whole number but above the largest
    // 32-bit int, 2147483647, so it fails by range and not by type. As a target, "." is the
    // button's own entity and ".:Button" names a component on it.
    const Case cases[] = {
        {R"({ "call": "UiTestProbe.Fly" })", "/call", "UiTestProbe has no operation 'Fly'"},
        {R"({ "call": "NoSuchType.Add", "arg": 1 })", "/call",
         "unknown component type 'NoSuchType'"},
        {R"({ "call": "Add" })", "/call", "expected \"Type.Operation\""},
        {R"({ "call": "UiTestProbe." })", "/call", "expected \"Type.Operation\""},
        {R"({ "call": 4 })", "/call", "expected \"Type.Operation\""},
        {R"({ "arg": 4 })", "", "needs \"call\""},
        {R"("UiTestProbe.Ping")", "", "expected a binding"},
        {R"({ "call": "UiTestProbe.Add", "arg": "three" })", "/arg",
         "UiTestProbe.Add takes an int"},
        {R"({ "call": "UiTestProbe.Add", "arg": 1.5 })", "/arg", "takes an int"},
        {R"({ "call": "UiTestProbe.Add", "arg": 3000000000 })", "/arg", "out of range"},
        {R"({ "call": "UiTestProbe.Add" })", "", "UiTestProbe.Add takes an int: it needs \"arg\""},
        {R"({ "call": "UiTestProbe.Toggle", "arg": 1 })", "/arg", "takes a bool"},
        {R"({ "call": "UiTestProbe.Scale", "arg": "2" })", "/arg", "takes a float"},
        {R"({ "call": "UiTestProbe.Rename", "arg": 2 })", "/arg", "takes a string"},
        {R"({ "call": "UiTestProbe.Ping", "arg": 1 })", "/arg", "takes no argument"},
        {R"({ "call": "UiTestProbe.Ping", "args": 1 })", "/args", "unknown key 'args'"},
        {R"({ "call": "UiTestProbe.Ping", "target": "Nobody" })", "/target",
         "'Nobody' names no entity"},
        {R"({ "call": "UiTestProbe.Ping", "target": "Kid" })", "/target",
         "'Kid' has no UiTestProbe"},
        {R"({ "call": "UiTestProbe.Ping", "target": ".:Button" })", "/target",
         "'Button' is not a UiTestProbe"},
        {R"({ "call": "UiTestProbe.Ping", "target": 3 })", "/target", "expected a path"},
        // Good ones load.
        {R"({ "call": "UiTestProbe.Scale", "arg": 2 })", nullptr, ""},
        {R"({ "call": "Button.Click", "target": ".:Button" })", nullptr, ""},
        {R"({ "call": "Button.Click", "target": "." })", nullptr, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "Case" + std::to_string(n++);
        std::string got = Load(name, c.binding);
        if (!c.path) {
            EXPECT_EQ(got, "") << c.binding;
            continue;
        }
        std::string where =
            (dir_ / "ui" / (name + ".json")).string() + ": /components/1/onClick/1" + c.path + ": ";
        // Searching backwards from position 0 can match at the start alone, so this checks that
        // the message begins with the file and path. The reason is then looked for anywhere in the
        // text.
        EXPECT_EQ(got.rfind(where, 0), 0u)
            << c.binding << "\n  got: " << got << "\n  want: " << where;
        EXPECT_NE(got.find(c.reason), std::string::npos) << c.binding << "\n  got: " << got;
    }
}

// ---- joystick --------------------------------------------------------------------------------

TEST_F(UiTest, JoystickFollowsASecondTouch) {
    engine::Screen::SetSize(960, 540);  // half size: screen pixels are half reference units
    auto screen = [](Vec2 ref) { return Canvas::ReferenceToScreen(ref); };
    Entity* canvas = MakeCanvas("Canvas");
    Entity* pad = Box("Pad", canvas, {300, 300}, {300, 300});  // centre (300, 300)
    auto* stick = pad->AddComponent<Joystick>();
    Box("Knob", pad, {150, 150}, {80, 80});  // presses on the knob reach the stick
    MakeButton("Fire", canvas, {1600, 300});

    Input::QueueTouch(1, screen({1600, 300}), true);  // first finger on the button
    Frame();
    Input::QueueTouch(2, screen({330, 300}), true);  // second finger on the knob
    Frame();
    EXPECT_TRUE(stick->isDragging());
    // The stick measures from the pad's centre, not from where the finger landed: 30 units right
    // of 300 over a range of 100 gives 0.3 on the first touch, before any drag.
    EXPECT_NEAR(stick->horizontal(), 0.3f, 1e-4f);
    EXPECT_NEAR(stick->vertical(), 0, 1e-4f);

    struct Step {
        Vec2 ref;
        float h, v;
    };
    // Outputs are the offset over 100: 60 units down gives -0.6. Beyond the range the length is
    // clamped and the direction kept, so an offset of (100, 100), about 141 long, becomes 0.7071
    // on both axes rather than 1.
    const Step steps[] = {
        {{300, 240}, 0, -0.6f},
        {{700, 300}, 1, 0},  // far out: clamped to the range
        {{400, 400}, 0.70711f, 0.70711f},
        {{-300, 300}, -1, 0},  // off the pad (and the screen) still drags
        {{300, 300}, 0, 0},
    };
    for (const Step& s : steps) {
        Input::QueueTouch(2, screen(s.ref), true);
        Frame();
        EXPECT_NEAR(stick->horizontal(), s.h, 1e-3f) << s.ref.x << "," << s.ref.y;
        EXPECT_NEAR(stick->vertical(), s.v, 1e-3f) << s.ref.x << "," << s.ref.y;
    }

    Input::QueueTouch(2, screen({250, 350}), true);
    // Queued with the stick's move in one frame: the click on Fire and the new stick value, -50
    // and 50 over 100, must both come out of it.
    Input::QueueTouch(1, screen({1600, 310}), false);  // the first finger taps out
    Frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Fire:click"}));
    EXPECT_NEAR(stick->horizontal(), -0.5f, 1e-3f);
    EXPECT_NEAR(stick->vertical(), 0.5f, 1e-3f);

    Input::QueueTouch(3, screen({400, 300}), true);  // another finger cannot take the stick over
    Frame();
    EXPECT_NEAR(stick->horizontal(), -0.5f, 1e-3f);
    // Lifting a finger the stick never took must not end the drag that finger 2 still holds.
    Input::QueueTouch(3, screen({400, 300}), false);
    Frame();
    EXPECT_TRUE(stick->isDragging());

    Input::QueueTouch(2, screen({250, 350}), false);
    Frame();
    EXPECT_FALSE(stick->isDragging());
    EXPECT_EQ(stick->horizontal(), 0);
    EXPECT_EQ(stick->vertical(), 0);
    EXPECT_EQ(stick->handleOffset(), (Vec2{0, 0}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Fire:click"}));  // joystick presses never click
}

TEST_F(UiTest, JoystickDeadZoneRangeAndDeactivation) {
    Entity* canvas = MakeCanvas("Canvas");
    Entity* pad = Box("Pad", canvas, {300, 300}, {300, 300});
    auto* stick = pad->AddComponent<Joystick>();
    stick->handleRange = 50;
    stick->deadZone = 0.2f;

    struct Step {
        Vec2 ref;
        float h, v;
        Vec2 handle;
    };
    // With a range of 50, 5 units is 0.1 and 9 units is 0.18, both under the dead zone of 0.2, so
    // the output is 0. At 20 units the output is the plain 20 / 50 = 0.4, not rescaled to start
    // from the edge of the zone. At 100 units the handle stops at 50.
    const Step steps[] = {
        {{305, 300}, 0, 0, {5, 0}},  // inside the dead zone: the handle moves, outputs do not
        {{300, 309}, 0, 0, {0, 9}},
        {{300, 320}, 0, 0.4f, {0, 20}},
        {{400, 300}, 1, 0, {50, 0}},
    };
    MouseTo({305, 300});
    MouseButton(true);
    for (const Step& s : steps) {
        MouseTo(s.ref);
        EXPECT_NEAR(stick->horizontal(), s.h, 1e-4f) << s.ref.x << "," << s.ref.y;
        EXPECT_NEAR(stick->vertical(), s.v, 1e-4f) << s.ref.x << "," << s.ref.y;
        EXPECT_NEAR(stick->handleOffset().x, s.handle.x, 1e-3f);
        EXPECT_NEAR(stick->handleOffset().y, s.handle.y, 1e-3f);
    }
    // The reset is checked without running a frame, so deactivation itself has to clear the stick.
    pad->SetActive(false);  // hidden while held: back to rest
    EXPECT_EQ(stick->horizontal(), 0);
    EXPECT_FALSE(stick->isDragging());
    pad->SetActive(true);
    MouseTo({300, 350});
    EXPECT_EQ(stick->vertical(), 0);  // the old press does not come back
    MouseButton(false);

    // A press outside the pad does nothing to it.
    MouseTo({1000, 1000});
    MouseButton(true);
    // Dragging onto the pad does not take hold of the stick; the press has to begin there.
    MouseTo({300, 350});
    EXPECT_FALSE(stick->isDragging());
    EXPECT_EQ(stick->vertical(), 0);
    MouseButton(false);
}

// ---- content fields and fades ---------------------------------------------------------------

TEST_F(UiTest, WidgetFieldsComeFromContent) {
    engine::Content content(RAGTAG_TEST_CONTENT_DIR);
    const engine::Template* hud = content.FindTemplate("ui/Hud");
    ASSERT_NE(hud, nullptr);
    Entity* root = world_.Instantiate(*hud);
    EXPECT_EQ(root->GetComponent<Canvas>()->sortOrder, -3);
    auto* group = root->GetComponent<CanvasGroup>();
    EXPECT_FLOAT_EQ(group->alpha(), 0.25f);
    EXPECT_FALSE(group->blocksPointer);

    Entity* panel = root->FindChild("Panel");
    auto* rect = panel->GetComponent<UIRect>();
    EXPECT_EQ(rect->anchor, (Vec2{0, 1}));
    EXPECT_EQ(rect->pivot, (Vec2{0, 1}));
    EXPECT_EQ(rect->size, (Vec2{640, 200}));
    // The size is 640 by 200 but the rect is 320 by 100, so a scale of one half is in force. It
    // hangs from the canvas's top-left, (0, 1080), with its own top-left corner at (10, 1060).
    ExpectRect(rect->rect(), {{10, 960}, {330, 1060}});
    auto* image = panel->GetComponent<Image>();
    EXPECT_EQ(image->color, (engine::Color{1, 0, 0, 0.5f}));
    EXPECT_FALSE(image->receivesPointer);
    EXPECT_EQ(image->sprite, "panel");

    auto* title = panel->FindChild("Title")->GetComponent<Label>();
    EXPECT_EQ(title->text, "Score");
    EXPECT_EQ(title->fontSize, 48);
    EXPECT_NEAR(title->color.g, 1, 1e-6f);
    EXPECT_NEAR(title->alpha(), 128 / 255.0f, 1e-6f);
    EXPECT_EQ(title->alignment, engine::TextAlignment::Right);
    // The opposite of a label's default, so this value must have come from the content.
    EXPECT_TRUE(title->receivesPointer);

    auto* stick = root->FindChild("Stick")->GetComponent<Joystick>();
    EXPECT_EQ(stick->handleRange, 80);
    EXPECT_FLOAT_EQ(stick->deadZone, 0.1f);
    EXPECT_FALSE(root->FindChild("Quit")->GetComponent<Button>()->interactable);
}

TEST_F(UiTest, WidgetsFadeThroughTweens) {
    Entity* canvas = MakeCanvas("Canvas");
    Entity* box = Box("Box", canvas, {500, 500}, {100, 100});
    auto* image = box->GetComponent<Image>();
    auto* label = box->AddComponent<Label>();
    auto* group = box->AddComponent<CanvasGroup>();
    // Fade is given plain Component pointers and has to find the alpha behind each: the colour's
    // alpha for the image and the label, the group's own for the group.
    for (engine::Component* c : std::vector<engine::Component*>{image, label, group})
        EXPECT_TRUE(engine::Tweens::Fade(*c, 0, 0.1f).isActive());
    // A fade of 0.1 s takes about 6 frames at 60 per second; 12 leave room for rounding.
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(image->color.a, 0);
    EXPECT_EQ(label->color.a, 0);
    EXPECT_EQ(group->alpha(), 0);
    // It is the group that turns the box off as a target. The image's zero alpha would not do so,
    // as an invisible image still receives the pointer.
    EXPECT_EQ(HitName({500, 500}), "none");  // faded out: no longer a target
}

}  // namespace
