/*
 * Keeps one root entity alive across scene loads and hangs other entities below it, through free
 * functions that reach the holder by its accessor.
 */
#include "game/services/DontDestroy.h"

namespace game {

RAGTAG_REGISTER(DontDestroy);
void DontDestroy::Reflect(engine::ComponentBuilder<DontDestroy>& r) {
    r.instance(&DontDestroy::Instance);
}

void DontDestroy::Awake() {
    if (RegisterAsInstance()) engine::DontDestroyOnLoad(entity());
}

void DontDestroy::AttachObject(engine::Entity& e) {
    // The holder is never made its own child.
    if (&e == &entity()) return;
    e.transform().SetParent(&transform(), true);
}

void AttachToHolder(engine::Entity& e) {
    if (DontDestroy* holder = DontDestroy::Instance()) holder->AttachObject(e);
}

bool IsHolder(const engine::Component* c) {
    // The null test comes first, so asking about no component never makes Instance() create a
    // holder.
    return c && c == DontDestroy::Instance();
}

engine::Transform* HolderTransform() {
    DontDestroy* holder = DontDestroy::Instance();
    return holder ? &holder->transform() : nullptr;
}

}  // namespace game
