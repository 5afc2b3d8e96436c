/*
 * Drives a text field through queued input, from a tap that gives it the keyboard to the moment it
 * gives the keyboard up. The fixture builds a small world with the field and a button, and its
 * helpers queue pointer or key events that take effect only as frames run. Listeners on both
 * widgets append to one shared log, so a test can check what was reported and in which order.
 * GoogleTest builds a new fixture for each test, but table rows inside a test share one, so each
 * row has to leave focus and keys released for the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "engine/ui/Widgets.h"

namespace {

using engine::Input;
using engine::Key;
using engine::TextField;
using engine::Vec2;

// A 1920x1080 canvas with a text field on its left half and a button on its right.
class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::SetSize(1920, 1080);
        engine::Entity* canvas = world_.CreateEntity("Canvas");
        canvas->AddComponent<engine::Canvas>();
        engine::Entity* f = world_.CreateEntity("Field", &canvas->transform());
        auto* r = f->AddComponent<engine::UIRect>();
        r->anchor = {0, 0};
        r->size = {400, 100};
        // 540 is half of the 1080 height, so the taps at y 540 land on the same row whether y
        // counts from the top or the bottom.
        f->transform().setLocalPosition({400, 540, 0});
        label_ = f->AddComponent<engine::Label>();
        field_ = f->AddComponent<TextField>();
        // Each entry holds the text as it stands when the listener runs, so the log shows the
        // content at that moment as well as the order.
        field_->AddChangeListener([this] { log_.push_back("change " + field_->text()); });
        field_->AddFinishListener([this] { log_.push_back("finish " + field_->text()); });
        engine::Entity* b = world_.CreateEntity("Button", &canvas->transform());
        auto* br = b->AddComponent<engine::UIRect>();
        br->anchor = {0, 0};
        br->size = {200, 100};
        b->transform().setLocalPosition({1500, 540, 0});
        b->AddComponent<engine::Image>();
        b->AddComponent<engine::Button>()->AddListener([this] { log_.push_back("click"); });
        Frame();
    }

    void Frame() { world_.RunFrame(1.0f / 60); }
    // Press and release are queued together, and the frames run here, so callers can check the
    // result straight away.
    void Tap(Vec2 at) {
        Input::QueuePointerMove(at);
        Input::QueuePointerButton(0, true);
        Input::QueuePointerButton(0, false);
        Frame();
        Frame();
    }
    void TapField() { Tap({400, 540}); }
    void TapButton() { Tap({1500, 540}); }
    // Only queues the pair; the caller must run frames. That lets a test line up several keys and
    // texts before any is handled.
    void Key(Key k) {
        Input::QueueKey(k, true);
        Input::QueueKey(k, false);
    }

    engine::World world_;
    engine::Label* label_ = nullptr;
    TextField* field_ = nullptr;
    std::vector<std::string> log_;
};

TEST_F(TextFieldTest, TypingEditsTheTextInTheOrderItCame) {
    // Each case: the field's text and size, then everything queued at once, then what the
    // field holds once every frame it takes has run.
    struct Step {
        const char* text;  // typed, or null for a Backspace
    };
    struct Case {
        const char* name;
        const char* start;
        int maxChars;
        std::vector<Step> queued;
        const char* after;
    };
    // The limit counts characters, not bytes: "abcd" plus one \xc3\xab is 5 characters in 6 bytes
    // and fits a size of 5, while the second \xc3\xab is dropped whole. Among the broken input,
    // \xed\xa0\x80 encodes a surrogate and \xc0\xaf is an overlong form, both invalid UTF-8. In
    // the "xy" row the text goes "x", "xz", "x".
    const Case cases[] = {
        {"typed text goes in at the end", "Ace", 32, {{"r"}}, "Acer"},
        {"Backspace takes a whole character, not a byte", "Zo\xc3\xab", 32, {{nullptr}}, "Zo"},
        {"text past the field's size is not taken", "abc", 5, {{"defg"}}, "abcde"},
        {"nor is a character cut in two by the size",
         "abcd",
         5,
         {{"\xc3\xab\xc3\xab"}},
         "abcd\xc3\xab"},
        {"control bytes and broken UTF-8 never get in",
         "",
         32,
         {{"a\tb\x01"}, {"c\xff\xc3"}, {"\xed\xa0\x80"}, {"\xc0\xaf"}, {"d\x7f"}},
         "abcd"},
        {"text, Backspace, text keep their order", "", 32, {{"ab"}, {nullptr}, {"c"}}, "ac"},
        {"Backspace, text, Backspace too", "xy", 32, {{nullptr}, {"z"}, {nullptr}}, "x"},
        {"Backspace on nothing is nothing", "", 32, {{nullptr}, {nullptr}, {"q"}}, "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field_->maxChars = c.maxChars;
        field_->SetText(c.start);
        TapField();
        ASSERT_TRUE(field_->focused());
        for (const Step& s : c.queued) {
            if (s.text)
                Input::QueueText(s.text);
            else
                Key(Key::Backspace);
        }
        // The longest queue has five entries, so twelve frames leave room even if each entry needs
        // a frame of its own.
        for (int i = 0; i < 12; ++i) Frame();
        EXPECT_EQ(field_->text(), c.after);
        EXPECT_EQ(label_->text, std::string(c.after) + "|");  // the caret while typing
        // Takes focus away so the caret leaves the label and the next row starts with an unfocused
        // field.
        TapButton();
        EXPECT_FALSE(field_->focused());
        EXPECT_EQ(label_->text, c.after);
    }
}

TEST_F(TextFieldTest, TheFieldHasTheKeyboardFromATapUntilReturnEscapeOrATapElsewhere) {
    EXPECT_FALSE(Input::textInputWanted());
    // Typing reaches no field before one is tapped.
    Input::QueueText("lost");
    // Uses up the queued text while nothing has focus, so it can't arrive after the first tap
    // below.
    Frame();
    EXPECT_EQ(field_->text(), "");

    struct Case {
        const char* name;
        // Qualified because the fixture's Key method hides the type's plain name here.
        engine::Key finish;  // Space: a tap on the button instead
        bool clicks;
    };
    const Case cases[] = {
        {"Return", Key::Return, false},
        {"Escape", Key::Escape, false},
        {"a tap elsewhere, which also presses what it lands on", Key::Space, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // From the second row on this replaces "w", yet the expected log has no entry for it:
        // SetText must not call the change listener.
        field_->SetText("");
        TapField();
        EXPECT_TRUE(field_->focused());
        EXPECT_TRUE(Input::textInputWanted());
        // The keys typed are the field's: the game hears none of them.
        Input::QueueText("w");
        Input::QueueKey(Key::W, true);
        Frame();
        EXPECT_EQ(field_->text(), "w");
        EXPECT_FALSE(Input::GetKey(Key::W));
        EXPECT_EQ(Input::GetAxisRaw("Vertical"), 0);
        Input::QueueKey(Key::W, false);
        Frame();
        if (c.finish == Key::Space) {
            TapButton();
        } else {
            // Press and release go in separate frames, so the check below looks at the very frame
            // in which the key went down.
            Input::QueueKey(c.finish, true);
            Frame();
            // Not even the key that finished it.
            EXPECT_FALSE(Input::GetKeyDown(c.finish));
            Input::QueueKey(c.finish, false);
            Frame();
        }
        EXPECT_FALSE(field_->focused());
        EXPECT_FALSE(Input::textInputWanted());
        // The finish entry must come before the click, so a button's listener already sees the
        // field's final text reported.
        const std::vector<std::string> expected =
            c.clicks ? std::vector<std::string>{"change w", "finish w", "click"}
                     : std::vector<std::string>{"change w", "finish w"};
        EXPECT_EQ(log_, expected);
        // Afterwards the keys are the game's again, and typing goes nowhere.
        Input::QueueKey(Key::W, true);
        Input::QueueText("x");
        Frame();
        EXPECT_TRUE(Input::GetKey(Key::W));
        EXPECT_EQ(field_->text(), "w");
        // W must be up again before the next row, which expects GetKey to be false while the field
        // is focused.
        Input::QueueKey(Key::W, false);
        Frame();
    }
}

TEST_F(TextFieldTest, AFieldThatGoesAwayGivesTheKeyboardBack) {
    TapField();
    ASSERT_TRUE(field_->focused());
    field_->entity().SetActive(false);
    Frame();
    EXPECT_FALSE(field_->focused());
    EXPECT_FALSE(Input::textInputWanted());
    // Nothing was typed, so the finish entry carries an empty text and no change entry precedes
    // it.
    EXPECT_EQ(log_, std::vector<std::string>{"finish "});
    // Text typed then reaches nobody, and the field shown again waits for a tap.
    Input::QueueText("x");
    // This frame runs while the field is still inactive, so "x" is tested against a hidden field
    // and "y" against one shown again but not tapped.
    Frame();
    field_->entity().SetActive(true);
    Input::QueueText("y");
    Frame();
    EXPECT_EQ(field_->text(), "");
}

}  // namespace
