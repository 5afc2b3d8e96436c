#pragma once
// What the driver does through the engine's input and UI: pointer, keys, buttons, labels.
#include <functional>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/Math.h"

namespace driver {

engine::Vec2 ReferenceToScreen(engine::Vec2 reference);
engine::Vec2 ScreenToReference(engine::Vec2 screen);
// The pointer goes down at a screen point / up, in the next frame.
void PressAt(engine::Vec2 screen);
void Release();
bool QueueKeyByName(const std::string& name);
// Where the active camera sees a world point; false without a camera.
bool WorldToScreen(engine::Vec3 world, engine::Vec2* screen);
bool LabelText(const engine::Entity& e, std::string* text);
// Alpha of the entity's canvas group, else its image, else its label.
bool AlphaOf(const engine::Entity& e, float* alpha);
// Runs the click of an active, pointer-receiving, interactable button; else says why not.
bool ClickButton(engine::Entity& e, std::string* why);
// Pictures of the current frame: the window installs the taker; headless runs have none.
using ScreenshotTaker = std::function<bool(const std::string& file, std::string* why)>;
void SetScreenshotTaker(ScreenshotTaker taker);
bool HasScreen();
// Writes the current frame as a PNG; false with a reason (no window: "no window").
bool Screenshot(const std::string& file, std::string* why);
// The unit pictures the renderer has drawn, one PNG each into a folder; installed with the
// screenshot taker.
using PictureWriter = std::function<bool(const std::string& folder, std::string* why)>;
void SetPictureWriter(PictureWriter writer);
bool WritePictures(const std::string& folder, std::string* why);

}  // namespace driver
