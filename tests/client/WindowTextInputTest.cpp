// The window's text input on SDL's offscreen video driver: SDL delivers text only while a
// text field has the keyboard, and what it delivers reaches the input as typed text.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/platform/Window.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"

namespace {

void PushText(const char* text) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

void PushBackspace(bool repeat) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    e.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&e);
}

TEST(WindowTextInput, TextComesWhileAFieldHasTheKeyboardAndOnlyThen) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::World world;
    engine::WindowOptions o;
    o.width = 320;
    o.height = 240;
    std::string error, warning;
    std::unique_ptr<engine::Window> window = engine::Window::Open(o, &error, &warning);
    ASSERT_TRUE(window) << error;
    engine::InputSystem* input = world.system<engine::InputSystem>();
    ASSERT_NE(input, nullptr);
    // A text field over the whole window.
    engine::Entity* canvas = world.CreateEntity("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::Entity* f = world.CreateEntity("Field", &canvas->transform());
    f->AddComponent<engine::UIRect>()->size = {100000, 100000};
    f->AddComponent<engine::Label>();
    engine::TextField* field = f->AddComponent<engine::TextField>();
    auto frame = [&] {
        window->PumpEvents(true);
        world.RunFrame(1.0f / 60);
    };

    // SDL starts its text input with the window on a desktop: the window turns it off.
    frame();
    EXPECT_FALSE(SDL_IsTextInputActive());
    PushText("lost");
    frame();
    EXPECT_EQ(input->typed(), "");

    // A tap on the field, and SDL's text input is on.
    engine::Input::QueuePointerMove({160, 120});
    engine::Input::QueuePointerButton(0, true);
    engine::Input::QueuePointerButton(0, false);
    frame();
    frame();
    ASSERT_TRUE(field->focused());
    frame();
    EXPECT_TRUE(SDL_IsTextInputActive());
    PushText("Zo\xc3\xab");
    frame();
    EXPECT_EQ(input->typed(), "Zo\xc3\xab");
    EXPECT_EQ(field->text(), "Zo\xc3\xab");
    // Backspace held takes a character at each repeat (a release and a press again), for the
    // field alone: the game reads no key meanwhile.
    PushBackspace(false);
    frame();
    EXPECT_EQ(field->text(), "Zo");
    EXPECT_FALSE(engine::Input::GetKey(engine::Key::Backspace));
    PushBackspace(true);
    frame();
    frame();
    EXPECT_EQ(field->text(), "Z");

    // Scripted runs feed no input: text input is off for them.
    window->PumpEvents(false);
    EXPECT_FALSE(SDL_IsTextInputActive());
    // The field finished, text input goes off.
    window->PumpEvents(true);
    EXPECT_TRUE(SDL_IsTextInputActive());
    field->Finish();
    frame();
    frame();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

}  // namespace
