/*
 * Checks how queued key, mouse and touch events become the state that a frame reads. A test queues
 * events through Input's static functions, runs one frame of a World so that they are applied,
 * then compares what Input reports until the next frame. Events apply in the order they were
 * queued, and a second change to the same key, button or finger waits for the next frame together
 * with the events behind it, so a fast tap still shows a Down and an Up. Input is static, so the
 * tests create their World before they queue: what one World held or left waiting does not reach
 * the next.
 */
#include "engine/input/Input.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core/World.h"

namespace {

using engine::Input;
using engine::Key;
using engine::Vec2;

// GoogleTest builds a new fixture object for each test, so each one has its own World and starts
// with no key, button or finger held.
class InputTest : public ::testing::Test {
protected:
    // Applies what is queued and leaves the result readable: Down, Up, wheel and delta values
    // describe this frame until the next call replaces them.
    void Frame() { world_.RunFrame(1.0f / 60); }
    engine::World world_;
};

// One frame: what gets queued before it, and what the key reads during it.
struct KeyFrame {
    std::vector<bool> queued;  // true = press, false = release
    // Expected GetKeyDown, GetKey and GetKeyUp after the frame. In the tables a Down comes with
    // held, and an Up comes with not held.
    bool down, held, up;
};

// Each case is a script of frames. With press, release, press queued at once, frame 0 applies the
// press, frame 1 the release and frame 2 the second press; frame 3 then only holds, which shows
// that the backlog is empty.
TEST_F(InputTest, KeyTransitionsHoldForOneFrame) {
    struct Case {
        const char* name;
        std::vector<KeyFrame> frames;
    };
    const Case cases[] = {
        {"press, hold, release",
         {{{true}, true, true, false},
          {{}, false, true, false},
          {{false}, false, false, true},
          {{}, false, false, false}}},
        {"press and release in one frame still gives a Down",
         {{{true, false}, true, true, false}, {{}, false, false, true}, {{}, false, false, false}}},
        {"release and press again while held",
         {{{true}, true, true, false},
          {{false, true}, false, false, true},
          {{}, true, true, false}}},
        {"three changes in one frame spread over three frames",
         {{{true, false, true}, true, true, false},
          {{}, false, false, true},
          {{}, true, true, false},
          {{}, false, true, false}}},
        {"a second press while held is no new Down",
         {{{true}, true, true, false}, {{true}, false, true, false}}},
        {"a release of a key never pressed is nothing", {{{false}, false, false, false}}},
    };
    for (const Case& c : cases) {
        // A new World for each case, since several cases end with Space still held and that would
        // turn the next case's first press into no Down.
        engine::World world;
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const KeyFrame& k = c.frames[f];
            // An empty list queues nothing, so such a frame shows what earlier frames left waiting
            // or that an edge lasts just one frame.
            for (bool down : k.queued) Input::QueueKey(Key::Space, down);
            world.RunFrame(1.0f / 60);
            SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(f));
            EXPECT_EQ(Input::GetKeyDown(Key::Space), k.down);
            EXPECT_EQ(Input::GetKey(Key::Space), k.held);
            EXPECT_EQ(Input::GetKeyUp(Key::Space), k.up);
            // Escape is never queued here, so a change to one key must not show on another.
            EXPECT_FALSE(Input::GetKey(Key::Escape));
        }
    }
}

// The two taps take three frames. A's release is A's second change, so it stops the first frame
// and D's events wait behind it. The second frame applies A's release and D's press, then stops at
// D's release, which the third frame applies.
TEST_F(InputTest, FastTapsOfTwoKeysKeepTheirOrder) {
    // A and D tapped in one frame: both go down together, both come up in the next.
    Input::QueueKey(Key::A, true);
    Input::QueueKey(Key::A, false);
    Input::QueueKey(Key::D, true);
    Input::QueueKey(Key::D, false);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(Key::A));
    EXPECT_FALSE(Input::GetKeyDown(Key::D));  // queued after A's release, so it waits with it
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(Key::A));
    EXPECT_TRUE(Input::GetKeyDown(Key::D));
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(Key::D));
    EXPECT_FALSE(Input::GetKey(Key::A));
    EXPECT_FALSE(Input::GetKey(Key::D));
}

// Queuing only records the event. A read before the frame still gives the old state, so input
// cannot change between two reads in one frame.
TEST_F(InputTest, QueuedEventsWaitForTheInputPhase) {
    Input::QueueKey(Key::W, true);
    EXPECT_FALSE(Input::GetKey(Key::W));
    Frame();
    EXPECT_TRUE(Input::GetKey(Key::W));
}

TEST_F(InputTest, OutOfRangeKeysAndButtonsReadFalse) {
    // One below the first key and one past the last: both ends of the range are tried when queuing
    // as well as when reading.
    Input::QueueKey(static_cast<Key>(-1), true);
    Input::QueueKey(static_cast<Key>(engine::kKeyCount), true);
    Input::QueuePointerButton(7, true);
    Input::QueuePointerButton(-1, true);
    Frame();
    EXPECT_FALSE(Input::GetKey(static_cast<Key>(-1)));
    EXPECT_FALSE(Input::GetKey(static_cast<Key>(engine::kKeyCount)));
    EXPECT_FALSE(Input::GetMouseButton(7));
    EXPECT_FALSE(Input::GetMouseButton(-1));
    // The refused button numbers must not end up on button 0 either, which is the one GetPointer
    // reads.
    EXPECT_FALSE(Input::GetPointer());
}

// Each direction is -1, 0 or 1: opposite keys cancel, and the letter and arrow key of one side
// count once. A with Left gives -1, not -2, while W with D gives 1 on both axes, with no scaling
// of the diagonal.
TEST(InputAxisTest, HorizontalAndVerticalFromHeldKeys) {
    struct Case {
        std::vector<Key> held;
        float horizontal, vertical;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{Key::A}, -1, 0},
        {{Key::Left}, -1, 0},
        {{Key::D}, 1, 0},
        {{Key::Right}, 1, 0},
        {{Key::A, Key::D}, 0, 0},
        {{Key::Left, Key::Right}, 0, 0},
        {{Key::A, Key::Left}, -1, 0},  // two keys on one side do not add up
        {{Key::Left, Key::D}, 0, 0},
        {{Key::S}, 0, -1},
        {{Key::Down}, 0, -1},
        {{Key::W}, 0, 1},
        {{Key::Up}, 0, 1},
        {{Key::W, Key::S}, 0, 0},
        {{Key::W, Key::D}, 1, 1},
        {{Key::Down, Key::Left}, -1, -1},
        {{Key::Space, Key::Return}, 0, 0},
    };
    for (const Case& c : cases) {
        // Held keys last as long as their World, so each case needs its own.
        engine::World world;
        // These are first presses of different keys, so none has to wait and one frame applies
        // them all.
        for (Key k : c.held) Input::QueueKey(k, true);
        world.RunFrame(1.0f / 60);
        std::string keys;
        for (Key k : c.held) keys += std::string(engine::KeyName(k)) + " ";
        SCOPED_TRACE("held: " + keys);
        EXPECT_EQ(Input::GetAxisRaw("Horizontal"), c.horizontal);
        EXPECT_EQ(Input::GetAxisRaw("Vertical"), c.vertical);
        // An axis name that is not known reads 0 instead of failing.
        EXPECT_EQ(Input::GetAxisRaw("Jump"), 0);
        EXPECT_EQ(Input::GetAxisRaw("horizontal"), 0);  // names are exact
    }
}

// Key names ignore case and some keys have aliases, but the whole name must match: a beginning
// such as "Lef", an extra letter or a trailing space is refused.
TEST(InputKeyNameTest, NamesScriptsUse) {
    struct Case {
        const char* name;
        bool known;
        Key key;
    };
    // clang-format off
    const Case cases[] = {
        {"Space", true, Key::Space},        {"space", true, Key::Space},
        {"ESCAPE", true, Key::Escape},      {"Esc", true, Key::Escape},
        {"Return", true, Key::Return},      {"Enter", true, Key::Return},
        {"Backspace", true, Key::Backspace}, {"Tab", true, Key::Tab},
        {"Left", true, Key::Left},          {"LeftArrow", true, Key::Left},
        {"RightArrow", true, Key::Right},   {"UpArrow", true, Key::Up},
        {"Down", true, Key::Down},          {"A", true, Key::A},
        {"w", true, Key::W},                {"Z", true, Key::Z},
        {"0", true, Key::Digit0},           {"Digit7", true, Key::Digit7},
        {"F11", true, Key::F11},            {"F1", true, Key::F1},
        {"LeftShift", true, Key::LeftShift},
        {"", false, Key::Tab},              {"Foo", false, Key::Tab},
        {"LeftArrowX", false, Key::Tab},    {"Lef", false, Key::Tab},
        {"F13", false, Key::Tab},           {"10", false, Key::Tab},
        {"Space ", false, Key::Tab},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Tab is the marker for an untouched result. The refused names expect it back, so a failed
        // lookup must not write to out.
        Key out = Key::Tab;
        EXPECT_EQ(engine::KeyFromName(c.name, &out), c.known) << '"' << c.name << '"';
        EXPECT_EQ(out, c.key) << '"' << c.name << '"';
    }
    // Every key's own name leads back to it.
    for (int i = 0; i < engine::kKeyCount; ++i) {
        // Keys are numbered from 0 to kKeyCount - 1 without gaps, so a key added without a name
        // fails here. For Tab itself only the return value tells, as out already holds it.
        Key out = Key::Tab;
        Key k = static_cast<Key>(i);
        EXPECT_TRUE(engine::KeyFromName(engine::KeyName(k), &out)) << i;
        EXPECT_EQ(out, k) << engine::KeyName(k);
    }
}

// Wheel steps add up within a frame, 1.5 - 0.5 = 1, and the sum starts again from 0 in the next
// one.
TEST_F(InputTest, WheelIsThisFramesSum) {
    Input::QueueWheel(1.5f);
    Input::QueueWheel(-0.5f);
    Frame();
    EXPECT_FLOAT_EQ(Input::mouseScrollDelta(), 1.0f);
    Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), 0);
    // NaN must be dropped when it is queued: added to the sum it would make the whole frame's
    // wheel NaN and hide the -2 that follows.
    Input::QueueWheel(std::numeric_limits<float>::quiet_NaN());
    Input::QueueWheel(-2);
    Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), -2);
}

// Button 0 doubles as the primary pointer, and the other buttons must leave GetPointer alone. The
// changes queued together here are to different buttons, so each batch fits in one frame.
TEST_F(InputTest, MouseButtonsAndPointer) {
    Input::QueuePointerMove({100, 200});
    Input::QueuePointerButton(1, true);
    Frame();
    EXPECT_EQ(Input::pointerPosition(), (Vec2{100, 200}));
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    // Button 1 is down at this point, but it is not the primary one.
    EXPECT_FALSE(Input::GetPointer());

    Input::QueuePointerButton(0, true);
    Input::QueuePointerButton(1, false);
    Frame();
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(1));
    EXPECT_FALSE(Input::GetMouseButton(1));

    Input::QueuePointerButton(2, true);
    Frame();
    EXPECT_TRUE(Input::GetPointer());
    // Button 2 went down in this frame while button 0 was only held, so the primary pointer has no
    // new Down.
    EXPECT_FALSE(Input::GetPointerDown());
    EXPECT_TRUE(Input::GetMouseButtonDown(2));

    Input::QueuePointerButton(0, false);
    Frame();
    EXPECT_TRUE(Input::GetPointerUp());
    EXPECT_FALSE(Input::GetPointer());
    EXPECT_TRUE(Input::GetMouseButton(2));
}

// The delta runs from the mouse position at the end of the last frame to that of this one. From
// (100, 200) by way of (110, 190) to (130, 220) it is (30, 20), the sum of both moves.
TEST_F(InputTest, MouseDeltaIsThisFramesMovementOfTheMouseAlone) {
    Input::QueuePointerMove({100, 200});  // first seen: no jump from nowhere
    Frame();
    EXPECT_EQ(Input::mouseDelta(), (Vec2{}));
    Input::QueuePointerMove({110, 190});
    Input::QueuePointerMove({130, 220});
    Frame();
    EXPECT_EQ(Input::mouseDelta(), (Vec2{30, 20}));
    Frame();
    EXPECT_EQ(Input::mouseDelta(), (Vec2{}));
    // A touch moves the pointer, not the mouse.
    Input::QueueTouch(0, {500, 500}, true);
    Frame();
    Input::QueueTouch(0, {600, 520}, true);
    Frame();
    EXPECT_EQ(Input::mouseDelta(), (Vec2{}));
    Input::QueueTouch(0, {600, 520}, false);
    // A move that waits behind a button change counts in the frame it takes effect in.
    Input::QueuePointerButton(1, true);
    // This move is queued behind the press of button 1, so the first frame keeps the mouse at
    // (130, 220) and the second moves it.
    Input::QueuePointerMove({140, 220});
    Frame();
    EXPECT_EQ(Input::mouseDelta(), (Vec2{}));
    Frame();
    // 140 - 130 = 10: measured from the last mouse position, not from (600, 520), where the touch
    // left the pointer.
    EXPECT_EQ(Input::mouseDelta(), (Vec2{10, 0}));
}

// A move behind a button change waits for the next frame. If it were applied at once, the press
// would be reported at (50, 60) and a drag would start from the wrong place.
TEST_F(InputTest, ClickAndDragInOneFrameKeepsThePressWhereItWas) {
    Input::QueuePointerMove({10, 10});
    Input::QueuePointerButton(0, true);
    Input::QueuePointerMove({50, 60});
    Input::QueuePointerButton(0, false);
    Frame();
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_EQ(Input::pointerPosition(), (Vec2{10, 10}));
    // The waiting move comes before the release in the queue, so both fit in this frame and the
    // release is seen at the new position.
    Frame();
    EXPECT_TRUE(Input::GetPointerUp());
    EXPECT_EQ(Input::pointerPosition(), (Vec2{50, 60}));
}

// Touches are listed in the order they began, and the finger that lands while no primary is held
// drives the pointer until it lifts. Finger 7 is that one first, 9 never is, and 4 takes over
// later.
TEST_F(InputTest, TwoTouches) {
    Input::QueueTouch(7, {100, 100}, true);
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).id, 7);
    EXPECT_TRUE(Input::GetTouch(0).began);
    EXPECT_TRUE(Input::GetPointerDown());  // the first touch is the primary pointer
    EXPECT_EQ(Input::pointerPosition(), (Vec2{100, 100}));

    Input::QueueTouch(9, {800, 300}, true);
    // Finger 7 began in an earlier frame, so its move need not wait, even behind the start of
    // finger 9.
    Input::QueueTouch(7, {120, 110}, true);  // a move
    Frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_FALSE(Input::GetTouch(0).began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vec2{120, 110}));
    EXPECT_EQ(Input::GetTouch(1).id, 9);
    EXPECT_TRUE(Input::GetTouch(1).began);
    EXPECT_FALSE(Input::GetPointerDown());  // the second finger is not the primary
    EXPECT_TRUE(Input::GetPointer());
    EXPECT_EQ(Input::pointerPosition(), (Vec2{120, 110}));

    Input::QueueTouch(7, {130, 115}, false);
    Frame();
    // The lifted finger stays listed with its last position, so a reader that looks at touches
    // once a frame can still see the end.
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_TRUE(Input::GetTouch(0).ended);
    EXPECT_EQ(Input::GetTouch(0).position, (Vec2{130, 115}));
    EXPECT_TRUE(Input::GetPointerUp());
    EXPECT_FALSE(Input::GetPointer());

    Frame();
    ASSERT_EQ(Input::touchCount(), 1);  // an ended touch is listed for one frame
    EXPECT_EQ(Input::GetTouch(0).id, 9);
    EXPECT_FALSE(Input::GetPointer());  // the remaining finger does not become primary

    // Finger 9 only moves here. It was already down when the primary lifted, so the new finger 4
    // gets the Down.
    Input::QueueTouch(9, {810, 300}, true);
    Input::QueueTouch(4, {500, 500}, true);  // a new finger while no primary is held
    Frame();
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_EQ(Input::pointerPosition(), (Vec2{500, 500}));
    EXPECT_EQ(Input::GetTouch(5).id, -1);  // out of range reads as no touch
    EXPECT_EQ(Input::GetTouch(-1).id, -1);
}

// A finger's start, lift and next start each need a frame. Frame one shows the start at (40, 50),
// frame two the move and the lift at (60, 70), and frame three the same id beginning again at (5,
// 5).
TEST_F(InputTest, TouchTapInOneFrame) {
    Input::QueueTouch(3, {40, 50}, true);
    Input::QueueTouch(3, {60, 70}, true);
    Input::QueueTouch(3, {60, 70}, false);
    Input::QueueTouch(3, {5, 5}, true);  // the same finger again
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_TRUE(Input::GetTouch(0).began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vec2{40, 50}));  // the move waits with the release
    EXPECT_TRUE(Input::GetPointerDown());
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_TRUE(Input::GetTouch(0).ended);
    EXPECT_EQ(Input::GetTouch(0).position, (Vec2{60, 70}));
    EXPECT_TRUE(Input::GetPointerUp());
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_TRUE(Input::GetTouch(0).began);
    EXPECT_EQ(Input::GetTouch(0).position, (Vec2{5, 5}));
    EXPECT_TRUE(Input::GetPointerDown());
}

// A lift without a start must not create a touch, and a start at a position that is not finite is
// refused.
TEST_F(InputTest, LiftOfAnUnknownTouchIsNothing) {
    Input::QueueTouch(12, {1, 1}, false);
    Input::QueueTouch(1, {std::numeric_limits<float>::infinity(), 0}, true);
    Frame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::GetPointer());
}

TEST(InputWorldTest, EachWorldStartsWithNothingHeld) {
    {
        // The inner block ends this World while Space is held and Escape still waits, so both the
        // applied and the queued state are put to the test.
        engine::World first;
        Input::QueueKey(Key::Space, true);
        first.RunFrame(1.0f / 60);
        EXPECT_TRUE(Input::GetKey(Key::Space));
        Input::QueueKey(Key::Escape, true);  // never applied: the world ends first
    }
    engine::World second;
    second.RunFrame(1.0f / 60);
    EXPECT_FALSE(Input::GetKey(Key::Space));
    EXPECT_FALSE(Input::GetKey(Key::Escape));
}

}  // namespace
